#pragma once

// Shared ownership of GLib objects: one reference per handle, released when
// the handle goes, so that no early return or exception leaks one.

#include <webkit2/webkit2.h>

#include <utility>

namespace vorlane::platform::window {

template <typename Type>
struct ReferenceCounting {
    static void reference(Type* object) { g_object_ref(object); }
    static void release(Type* object) { g_object_unref(object); }
};

template <>
struct ReferenceCounting<WebKitScriptMessageReply> {
    static void reference(WebKitScriptMessageReply* reply) { webkit_script_message_reply_ref(reply); }
    static void release(WebKitScriptMessageReply* reply) { webkit_script_message_reply_unref(reply); }
};

template <>
struct ReferenceCounting<WebKitScriptDialog> {
    static void reference(WebKitScriptDialog* dialog) { webkit_script_dialog_ref(dialog); }
    static void release(WebKitScriptDialog* dialog) { webkit_script_dialog_unref(dialog); }
};

template <>
struct ReferenceCounting<WebKitApplicationInfo> {
    static void reference(WebKitApplicationInfo* info) { webkit_application_info_ref(info); }
    static void release(WebKitApplicationInfo* info) { webkit_application_info_unref(info); }
};

template <>
struct ReferenceCounting<GBytes> {
    static void reference(GBytes* bytes) { g_bytes_ref(bytes); }
    static void release(GBytes* bytes) { g_bytes_unref(bytes); }
};

template <typename Type>
class Handle {
public:
    Handle() = default;

    // Takes over a reference the caller already owns ("transfer full").
    static Handle adopt(Type* object)
    {
        Handle handle;
        handle.m_object = object;
        return handle;
    }

    // Adds a reference of its own to a borrowed object ("transfer none").
    static Handle retain(Type* object)
    {
        if (object)
            ReferenceCounting<Type>::reference(object);
        return adopt(object);
    }

    Handle(const Handle& other)
        : m_object(other.m_object)
    {
        if (m_object)
            ReferenceCounting<Type>::reference(m_object);
    }

    Handle(Handle&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }

    Handle& operator=(Handle other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    ~Handle()
    {
        if (m_object)
            ReferenceCounting<Type>::release(m_object);
    }

    Type* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    Type* m_object = nullptr;
};

// A string GLib allocated and the caller must free.
class OwnedText {
public:
    explicit OwnedText(char* text)
        : m_text(text)
    {
    }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() { g_free(m_text); }

    const char* get() const { return m_text; }
    explicit operator bool() const { return m_text != nullptr; }

private:
    char* m_text;
};

}
