/* Tells when a page shows what a benchmark waits for: once an element
 * matching the selector is in the document and two frames have been drawn
 * since, the process ends at once (exit status 0), or, when
 * VORLANE_BENCH_SHOWN_FILE names a file, writes into that file the number of
 * elements the document held then and keeps running so that its memory can
 * be read. */
#pragma once

#include <webkit2/webkit2.h>

void bench_probe_install(WebKitUserContentManager* content_manager, const char* selector);
