/* Preloaded into vorlane-desktop (LD_PRELOAD) by bench/run-all.sh: installs
 * the probe of probe.h into the studio's view just before it loads the
 * interface, so that the studio itself carries no benchmark code. The element
 * waited for is VORLANE_BENCH_SELECTOR. */
#define _GNU_SOURCE
#include "probe.h"

#include <dlfcn.h>
#include <stdlib.h>

void webkit_web_view_load_uri(WebKitWebView* web_view, const gchar* uri)
{
    static void (*load_uri)(WebKitWebView*, const gchar*);
    static gboolean installed;
    if (!load_uri)
        load_uri = (void (*)(WebKitWebView*, const gchar*))dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
    if (!installed) {
        installed = TRUE;
        const char* selector = getenv("VORLANE_BENCH_SELECTOR");
        bench_probe_install(webkit_web_view_get_user_content_manager(web_view), selector && *selector ? selector : "body");
    }
    load_uri(web_view, uri);
}
