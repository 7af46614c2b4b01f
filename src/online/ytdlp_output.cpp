/*
 * Recognises the marked lines in yt-dlp's output and turns them into values. Each parser first
 * takes its mark off with one shared helper, so an unrelated line gives nothing rather than an
 * error. Progress text is split on spaces, while file and details lines carry JSON and go through
 * one reader, which is told the mark and the key of the path. No state is kept between lines.
 */
#include "online/ytdlp_output.hpp"

#include "files/qstring_paths.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <charconv>
#include <vector>

namespace online {

namespace {

// The text after `mark` and one space, or nothing when `line` is no such line.
std::optional<std::string_view> after_mark(std::string_view line, std::string_view mark)
{
    // The size test comes first, so that looking at the character after the mark stays in range; a
    // line holding the mark alone is refused.
    if (line.size() <= mark.size() || line.substr(0, mark.size()) != mark || line[mark.size()] != ' ') {
        return std::nullopt;
    }
    return line.substr(mark.size() + 1);
}

// Two spaces in a row give an empty field ("a  b" becomes "a", "", "b"), so the caller's count of
// fields is exact. The views point into `text`, which must outlive them.
std::vector<std::string_view> split_on_spaces(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find(' ', start);
        fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

// A byte count; yt-dlp may print it as a whole number or with a fraction.
std::optional<long long> parse_bytes(std::string_view field)
{
    if (field.empty() || field == "NA" || field == "None") {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The number must fill the field, so "12x" is absent. The negated test also refuses NaN, and
    // the upper limit keeps the cast within long long; 1536.7 becomes 1536.
    if (error != std::errc{} || end != field.data() + field.size() || !(value >= 0) || value > 9.0e18) {
        return std::nullopt;
    }
    return static_cast<long long>(value);
}

}  // namespace

std::optional<ytdlp::status_record> parse_progress_line(std::string_view line)
{
    const auto fields_text = after_mark(line, ytdlp::progress_mark);
    if (!fields_text) {
        return std::nullopt;
    }
    const auto fields = split_on_spaces(*fields_text);
    // A wrong number of fields drops the line, while an unreadable byte count only leaves its own
    // value absent.
    if (fields.size() != 3 || fields[0].empty()) {
        return std::nullopt;
    }
    return ytdlp::status_record{std::string(fields[0]), parse_bytes(fields[1]), parse_bytes(fields[2])};
}

namespace {

// A record of what the file is and carries, its path under `path_key`.
std::optional<downloaded_file> parse_record(std::string_view line, std::string_view mark, const char* path_key)
{
    const auto json = after_mark(line, mark);
    if (!json) {
        return std::nullopt;
    }
    const auto document =
        QJsonDocument::fromJson(QByteArray(json->data(), static_cast<qsizetype>(json->size())));
    // Broken JSON gives an empty object here, so the lookup is harmless and the test below catches
    // it along with a missing path.
    const auto object = document.object();
    const auto path = object.value(QLatin1String(path_key)).toString();
    if (!document.isObject() || path.isEmpty()) {
        return std::nullopt;
    }
    const auto text = [&object](const char* key) { return object.value(QLatin1String(key)).toString().toStdString(); };
    downloaded_file file;
    file.path = files::to_path(path);
    file.title = text("title");
    file.uploader = text("uploader");
    file.upload_date = text("upload_date");
    file.webpage_url = text("webpage_url");
    file.description = text("description");
    for (const auto& value : object.value(QLatin1String("chapters")).toArray()) {
        const auto item = value.toObject();
        const double start = item.value(QLatin1String("start_time")).toDouble(-1);
        const double end = item.value(QLatin1String("end_time")).toDouble(-1);
        // A missing time reads as -1 and fails here. The limit keeps the milliseconds well within
        // 64 bits; 1.2346 seconds is rounded to 1235.
        if (start >= 0 && end > start && end < 1e9) {
            file.chapters.push_back({static_cast<std::int64_t>(start * 1000 + 0.5),
                                     static_cast<std::int64_t>(end * 1000 + 0.5),
                                     item.value(QLatin1String("title")).toString().toStdString()});
        }
    }
    if (const double seconds = object.value(QLatin1String("duration")).toDouble(0); seconds > 0 && seconds < 1e9) {
        file.duration_seconds = seconds;
    }
    // The thumbnail written with the video has its path; the best comes last.
    for (const auto& value : object.value(QLatin1String("thumbnails")).toArray()) {
        const auto written = value.toObject().value(QLatin1String("filepath")).toString();
        // Entries without a path are passed over, so the last one that has a path stays.
        if (!written.isEmpty()) {
            file.thumbnail = files::to_path(written);
        }
    }
    return file;
}

}  // namespace

std::optional<downloaded_file> parse_file_line(std::string_view line)
{
    return parse_record(line, ytdlp::file_mark, "filepath");
}

std::optional<downloaded_file> parse_details_line(std::string_view line)
{
    return parse_record(line, ytdlp::details_mark, "_filename");
}

bool is_live_stream_line(std::string_view line)
{
    const auto status = after_mark(line, ytdlp::live_mark);
    return status && *status == "is_live";
}

}  // namespace online
