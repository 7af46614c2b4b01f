/*
 * Checks how the window's header gets its logo: load_image_from_url fetches and stretches it, and
 * create_label_with_image sets it beside the caption. A LocalServer gives canned replies made from
 * a two-band picture, so the pixels shown can be compared with those served. Failures are rows of
 * a table, each tried against its own server or a bare URL, and must leave no widget and no
 * dialog, just two lines on standard output. The last test builds the window in start-up order and
 * measures where the rows land.
 */
#include "local_server.hpp"
#include "stdout_capture.hpp"

#include "shell/form.hpp"
#include "shell/header.hpp"
#include "shell/post_to_ui.hpp"
#include "shell/theme.hpp"
#include "support/media_fixtures.hpp"
#include "support/scripted_dialogs.hpp"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QSslConfiguration>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The same colour as the "#993cda" given to the header, which the label test looks for exactly.
// The green differs widely from it in all three channels, so swapped or mixed bands cannot pass.
const QColor violet(0x99, 0x3c, 0xda);
const QColor green(0x20, 0xd0, 0x40);

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Wider than high: violet above, half-transparent green below.
QImage two_band_logo(int width = 200, int height = 40, int lower_alpha = 128)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(violet);
    QColor see_through = green;
    see_through.setAlpha(lower_alpha);
    // With the default height of 40, rows 20 to 39 are overwritten. setPixelColor replaces the
    // pixel instead of blending, so the alpha of 128 is stored as given and violet does not shine
    // through.
    for (int y = height / 2; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixelColor(x, y, see_through);
        }
    }
    return image;
}

void expect_close(const QColor& seen, const QColor& wanted, const char* where)
{
    // Scaling and alpha conversion may round a channel slightly: violet's red is 153, so 150 to
    // 156 passes.
    const int tolerance = 3;
    EXPECT_NEAR(seen.red(), wanted.red(), tolerance) << where << ": the logo's colours changed";
    EXPECT_NEAR(seen.green(), wanted.green(), tolerance) << where << ": the logo's colours changed";
    EXPECT_NEAR(seen.blue(), wanted.blue(), tolerance) << where << ": the logo's colours changed";
    EXPECT_NEAR(seen.alpha(), wanted.alpha(), tolerance) << where << ": the logo's transparency changed";
}

// The banded logo, stretched to 85 x 85: each band fills its half.
void expect_stretched_bands(const QImage& image, int lower_alpha = 128)
{
    // An ASSERT returns from this helper alone. It keeps the pixel reads below inside the image,
    // but the calling test goes on.
    ASSERT_EQ(image.size(), QSize(85, 85)) << "the logo was not shown at 85 x 85";
    QColor see_through = green;
    see_through.setAlpha(lower_alpha);
    // Rows 10 and 75 keep clear of the seam near row 42, where scaling blends the bands. A 200 x
    // 40 logo that kept its proportions would be 85 x 17, and padding it to 85 x 85 would leave
    // both rows outside the picture. The columns reach close to both sides for the same reason.
    for (const int x : {5, 42, 80}) {
        expect_close(image.pixelColor(x, 10), violet, "upper band");
        expect_close(image.pixelColor(x, 75), see_through, "lower band");
    }
}

// Trusts a certificate for this process's TLS connections while it lives.
struct TrustedCertificate {
    explicit TrustedCertificate(const QSslCertificate& certificate)
    {
        // The member initializer of saved has already run, although it is declared last, so this
        // copies the configuration from before the change and leaves saved untouched for the
        // destructor.
        QSslConfiguration configuration = saved;
        configuration.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    ~TrustedCertificate() { QSslConfiguration::setDefaultConfiguration(saved); }
    // A copy would put the old configuration back when it was destroyed, while the first object
    // still relied on the certificate.
    TrustedCertificate(const TrustedCertificate&) = delete;
    TrustedCertificate& operator=(const TrustedCertificate&) = delete;
    QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
};

// Short, so that a silent server fails quickly, yet long enough for a body of
// 5 MiB to stream from 127.0.0.1 on a loaded machine.
LogoLimits quick_limits()
{
    LogoLimits limits;
    // The SilentServer row expects "3000 ms" in its message, so the two must change together.
    limits.fetch.time_limit = 3000ms;
    return limits;
}

}  // namespace

TEST(HeaderLoadImage, NonSquareLogoIsStretchedTo85x85WithItsColours)
{
    LocalServer server(ok_reply(encode(two_band_logo(), "PNG")));
    StdoutCapture output;

    const auto image = load_image_from_url(server.url());

    ASSERT_TRUE(image.has_value()) << "no logo; the program said: " << output.text();
    expect_stretched_bands(*image);
    EXPECT_EQ(server.last_request_line, "GET /logo.png HTTP/1.1");
    // Checked last, after the image, so that stray output is told apart from a fetch that failed.
    EXPECT_EQ(output.text(), "") << "a successful fetch wrote diagnostics";
}

TEST(HeaderLoadImage, FormatIsRecognisedFromTheContentNotTheName)
{
    // An opaque BMP behind a ".png" path and an image/png content type.
    LocalServer server(ok_reply(encode(two_band_logo(30, 120, 255), "BMP")));
    const auto image = load_image_from_url(server.url());
    ASSERT_TRUE(image.has_value()) << "a BMP logo was refused";
    // The source is 30 x 120, so here the width grows to 85 while the height shrinks to 85. Alpha
    // 255 is expected in both bands because the picture was served opaque.
    expect_stretched_bands(*image, 255);
}

TEST(HeaderLoadImage, FetchesOverHttpsWithAVerifiedCertificate)
{
    TempDir folder;
    const TlsIdentity identity = make_tls_identity(folder.path);
    // Must be in place before the fetch starts. Without it the same kind of certificate is
    // refused, which the UntrustedCertificate row checks.
    const TrustedCertificate trusted(identity.certificate);
    LocalServer server(ok_reply(encode(two_band_logo(), "PNG")), identity);
    StdoutCapture output;

    const auto image = load_image_from_url(server.url());

    ASSERT_TRUE(image.has_value()) << "the logo could not be fetched over HTTPS: " << output.text();
    expect_stretched_bands(*image);
}

TEST(HeaderLabel, BuildsTheLogoLeftOfTheVioletText)
{
    // The program's theme colours every label; the header must keep its own colour.
    apply_dark_theme(*qApp);
    LocalServer server(ok_reply(encode(two_band_logo(), "PNG")));
    QWidget window;

    QWidget* header = create_label_with_image(&window, QStringLiteral("Corvelle Converter"), server.url());

    ASSERT_NE(header, nullptr) << "no header row although the logo was served";
    EXPECT_EQ(header->parent(), &window);
    auto* logo = header->findChild<QLabel*>(QStringLiteral("header_logo"));
    auto* caption = header->findChild<QLabel*>(QStringLiteral("header_text"));
    ASSERT_NE(logo, nullptr);
    ASSERT_NE(caption, nullptr);
    expect_stretched_bands(logo->pixmap().toImage());
    EXPECT_EQ(caption->text(), "Corvelle Converter");
    EXPECT_EQ(caption->font().family(), "Helvetica");
    EXPECT_EQ(caption->font().pixelSize(), 25);
    EXPECT_TRUE(caption->font().bold());

    window.show();
    // The layout is run now rather than on a later event, so that both labels have their final
    // geometry when they are compared.
    header->layout()->activate();
    EXPECT_LT(logo->geometry().right(), caption->geometry().left()) << "the logo is not left of the text";
    const QImage drawn = caption->grab().toImage();
    bool violet_text = false;
    // Smoothed glyph edges mix with the background, so the search asks for one fully covered pixel
    // of the exact colour and stops at the first.
    for (int y = 0; y < drawn.height() && !violet_text; ++y) {
        for (int x = 0; x < drawn.width() && !violet_text; ++x) {
            violet_text = drawn.pixelColor(x, y) == violet;
        }
    }
    EXPECT_TRUE(violet_text) << "the header text is not drawn in #993cda";
}

// One way of not getting a logo, and a fragment of the reason the user reads.
struct Failure {
    // Also used as the test's name, so it must be unique and made of letters and digits only.
    const char* name;
    std::function<std::unique_ptr<LocalServer>()> server;  // null: no server
    const char* url;                                        // used when there is no server
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Failure's namespace;
// otherwise a failing row is printed as raw bytes.
void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class HeaderFailure : public testing::TestWithParam<Failure> {};

TEST_P(HeaderFailure, WritesBothLinesInOrderAndBuildsNothing)
{
    const Failure& failure = GetParam();
    const std::unique_ptr<LocalServer> server = failure.server ? failure.server() : nullptr;
    const QString url = server ? server->url() : QString::fromLatin1(failure.url);
    ScriptedDialogs dialogs;
    QWidget window;
    StdoutCapture output;

    QWidget* header = create_label_with_image(&window, QStringLiteral("Corvelle Converter"), url,
                                              QStringLiteral("#993cda"), quick_limits());

    EXPECT_EQ(header, nullptr) << "a header row was built without a logo";
    // The search is recursive, so a label left behind at any depth would be found.
    EXPECT_TRUE(window.findChildren<QWidget*>().isEmpty()) << "part of the header was left in the window";
    EXPECT_TRUE(dialogs.shown.empty()) << "the failure was shown to the user";
    const std::string text = output.text();
    const std::string first = "Error loading image from URL " + url.toStdString() + ": ";
    // rfind from position 0 can match only at the very start. For the empty URL the text must
    // begin "Error loading image from URL : ". The test stops here on a mismatch because the
    // reason is cut out by this prefix's length.
    ASSERT_EQ(text.rfind(first, 0), 0u) << "standard output was: " << text;
    const auto line_end = text.find('\n');
    ASSERT_NE(line_end, std::string::npos) << text;
    // Only the part after the prefix is searched. The URL in the prefix may itself hold the
    // fragment, as "logo.invalid" does, and would then match whatever the reason said.
    EXPECT_NE(text.substr(first.size(), line_end - first.size()).find(failure.reason), std::string::npos)
        << "the reason given was: " << text;
    EXPECT_EQ(text.substr(line_end + 1), "Failed to load image.\n") << "standard output was: " << text;
}

namespace {

std::function<std::unique_ptr<LocalServer>()> serving(CannedReply reply)
{
    // The reply is captured by value, since the function runs long after the caller's argument is
    // gone. The server itself starts only when the row runs.
    return [reply] { return std::make_unique<LocalServer>(reply); };
}

// Takes a body as well, so a 404 can carry a valid PNG and show that the status alone is enough to
// refuse it.
CannedReply with_status(int status, const QByteArray& reason, const QByteArray& body)
{
    CannedReply reply = ok_reply(body);
    reply.status = status;
    reply.reason = reason;
    return reply;
}

CannedReply silent()
{
    CannedReply reply;
    reply.silent = true;
    return reply;
}

// The announced length far exceeds the 13 bytes of the body, so the size refusal has to come from
// the announcement and not from counting what arrives.
CannedReply announcing(qint64 length)
{
    CannedReply reply;
    reply.content_length = length;
    reply.body = "not all of it";
    return reply;
}

// Unlike announcing(), this leaves content_length at its default and really supplies the bytes: 5
// MiB is 5,242,880, past the 4,194,304 of the limit.
CannedReply streaming(qint64 length)
{
    CannedReply reply;
    reply.body = QByteArray(length, 'x');
    return reply;
}

// The first half still holds the PNG signature, so the format is recognised and the failure comes
// later, in decoding. That is why its row expects another reason than "no image".
CannedReply truncated_png()
{
    const QByteArray png = encode(two_band_logo(), "PNG");
    return ok_reply(png.left(png.size() / 2));
}

CannedReply huge_png()
{
    // One bit per pixel makes this 2,500,000 bytes in memory, and a uniform picture compresses to
    // far less. The reply thus stays under the 4 MiB limit and is refused for its dimensions.
    QImage image(20000, 1000, QImage::Format_Mono);
    image.fill(0);
    return ok_reply(encode(image, "PNG"));
}

std::unique_ptr<LocalServer> untrusted_https()
{
    // Made once, on the first call, and kept until the program ends. The certificate is never
    // added to the trusted ones, which is the point of the row.
    static TempDir folder;
    static const TlsIdentity identity = make_tls_identity(folder.path);
    return std::make_unique<LocalServer>(ok_reply(encode(two_band_logo(), "PNG")), identity);
}

std::unique_ptr<LocalServer> refusing()
{
    auto server = std::make_unique<LocalServer>(CannedReply{});
    server->close();  // the port is free again: connecting is refused
    // The closed server is still returned because the test takes the URL to connect to from it.
    return server;
}

}  // namespace

// The replies are built with the table, the servers only as each row runs. The last two rows have
// no server and use their own url; the top-level domain .invalid is reserved, so that name cannot
// resolve.
INSTANTIATE_TEST_SUITE_P(
    Header, HeaderFailure,
    testing::Values(
        Failure{"NotFoundWithAPngBody", serving(with_status(404, "Not Found", encode(two_band_logo(), "PNG"))),
                nullptr, "status 404"},
        Failure{"ServerError", serving(with_status(503, "Service Unavailable", "busy")), nullptr, "status 503"},
        Failure{"BodyIsNoImage", serving(ok_reply("<html>moved</html>")), nullptr, "no image"},
        Failure{"EmptyBody", serving(ok_reply({})), nullptr, "no image"},
        Failure{"TruncatedPng", serving(truncated_png()), nullptr, "could not be decoded"},
        Failure{"ImageTooLarge", serving(huge_png()), nullptr, "20000 x 1000 pixels"},
        Failure{"AnnouncedBodyTooLarge", serving(announcing(512LL * 1024 * 1024)), nullptr, "larger than 4 MiB"},
        Failure{"StreamedBodyTooLarge", serving(streaming(5LL * 1024 * 1024)), nullptr, "larger than 4 MiB"},
        Failure{"SilentServer", serving(silent()), nullptr, "no complete answer within 3000 ms"},
        Failure{"ConnectionRefused", refusing, nullptr, "refused"},
        Failure{"UntrustedCertificate", untrusted_https, nullptr, "SSL"},
        Failure{"NameDoesNotResolve", nullptr, "https://logo.invalid/logo.png", "logo.invalid"},
        Failure{"NotAUrl", nullptr, "", "not a valid URL"}),
    [](const testing::TestParamInfo<Failure>& failure) { return std::string(failure.param.name); });

// The window as start-up builds it, with or without a header row.
class HeaderStartupLayout : public testing::TestWithParam<bool> {};

TEST_P(HeaderStartupLayout, ProgressLabelSitsBelowTheHeaderOrAtTheTop)
{
    const bool logo_served = GetParam();
    LocalServer server(logo_served ? ok_reply(encode(two_band_logo(), "PNG")) : with_status(404, "Not Found", {}));
    StdoutCapture output;

    Form form;
    create_main_window(form);
    // Declared after form, so the window and its child widgets are destroyed while form still
    // exists.
    const std::unique_ptr<QWidget> window(form.app);
    attach_ui_queue(window.get());
    form.header = create_label_with_image(form.app, window_title, server.url());
    // Without a logo there is no widget to add. With one, its row goes in before build_form so
    // that it stands above the others.
    if (form.header != nullptr) {
        add_row(form, form.header, 30, 0);
    }
    build_form(form);
    window->show();
    form.rows->activate();

    const QRect progress = form.percentage_label->geometry();
    if (!logo_served) {
        EXPECT_EQ(form.header, nullptr);
        EXPECT_EQ(progress.top(), 20) << "without a logo the progress label should be the top row";
        return;
    }
    ASSERT_NE(form.header, nullptr) << "no header: " << output.text();
    const QRect header = form.header->geometry();
    EXPECT_EQ(header.top(), 30) << "the header row should have 30 pixels above it";
    EXPECT_EQ(header.height(), 85);
    // One pixel of slack, because QRect::center rounds to whole pixels.
    EXPECT_NEAR(header.center().x(), window_width / 2, 1) << "the header row is not centred";
    // QRect::bottom is the last row inside the rectangle: 30 + 85 - 1 = 114. The next row is 115,
    // and the label's own 20 pixels of space put its top at 135.
    EXPECT_EQ(progress.top(), header.bottom() + 1 + 20) << "the progress label did not move below the header";
}

INSTANTIATE_TEST_SUITE_P(Header, HeaderStartupLayout, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& served) {
                             return std::string(served.param ? "WithLogo" : "WithoutLogo");
                         });
