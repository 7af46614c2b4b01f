/*
 * Turns download status records into percentage updates that are posted, not made on the calling
 * thread.
 */
#include "online/progress_hook.hpp"

#include "shell/feedback.hpp"
#include "shell/post_to_ui.hpp"

#include <cstdio>

void progress_hook(Form& form, const ytdlp::status_record& d)
{
    if (d.status == "downloading") {
        // The total is the divisor, so it must be above 0; a missing downloaded count is taken as
        // 0.
        if (d.total_bytes && *d.total_bytes > 0) {
            const double percentage =
                static_cast<double>(d.downloaded_bytes.value_or(0)) / static_cast<double>(*d.total_bytes) * 100.0;
            post_to_ui(0, [&form, percentage] { update_percentage(form, percentage); });
        }
    } else if (d.status == "finished") {
        std::fputs("Download finished\n", stdout);
        std::fflush(stdout);
        post_to_ui(0, [&form] { update_percentage(form, 100); });
        post_to_ui(2000, [&form] { update_percentage(form, 0); });
    }
}
