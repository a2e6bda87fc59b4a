#include "probe.h"

#include <stdlib.h>
#include <unistd.h>

static const char probe_script[] = "(() => {\n"
                                   "  const selector = %s;\n"
                                   "  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>\n"
                                   "    window.webkit.messageHandlers.vorlaneBenchShown.postMessage(\n"
                                   "      String(document.getElementsByTagName('*').length))));\n"
                                   "  if (document.querySelector(selector)) return report();\n"
                                   "  const observer = new MutationObserver(() => {\n"
                                   "    if (!document.querySelector(selector)) return;\n"
                                   "    observer.disconnect();\n"
                                   "    report();\n"
                                   "  });\n"
                                   "  observer.observe(document, { childList: true, subtree: true });\n"
                                   "})();\n";

static void on_shown(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    (void)manager;
    (void)data;
    const char* shown_file = getenv("VORLANE_BENCH_SHOWN_FILE");
    if (shown_file && *shown_file) {
        char* element_count = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
        /* Written whole under a temporary name, then renamed: a reader never
         * sees the file half written. */
        g_file_set_contents(shown_file, element_count, -1, NULL);
        g_free(element_count);
        return;
    }
    /* Ends without tearing the window down: the time measured stops at the
     * frame that showed the page, as it would for the person looking. */
    _exit(0);
}

void bench_probe_install(WebKitUserContentManager* content_manager, const char* selector)
{
    /* The selector is written into the script as a JSON string. */
    GString* quoted = g_string_new("\"");
    for (const char* character = selector; *character; ++character) {
        if (*character == '"' || *character == '\\')
            g_string_append_c(quoted, '\\');
        g_string_append_c(quoted, *character);
    }
    g_string_append_c(quoted, '"');
    char* source = g_strdup_printf(probe_script, quoted->str);
    g_string_free(quoted, TRUE);

    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, NULL, NULL);
    webkit_user_content_manager_add_script(content_manager, script);
    webkit_user_script_unref(script);
    g_free(source);

    g_signal_connect(content_manager, "script-message-received::vorlaneBenchShown", G_CALLBACK(on_shown), NULL);
    webkit_user_content_manager_register_script_message_handler(content_manager, "vorlaneBenchShown");
}
