#pragma once

#include "ytdlp/downloader_options.hpp"

struct Form;

// Shows a status record in the window: a "downloading" record with a known
// total above 0 posts its percentage; a "finished" record writes "Download
// finished" to standard output, posts 100 at once and 0 two seconds later.
// Any other record does nothing. Callable from any thread: it only posts.
void progress_hook(Form& form, const ytdlp::status_record& d);
