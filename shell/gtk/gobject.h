// Owners for GLib's reference-counted and allocated values, so that every
// early return releases what it took.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/result.h"

namespace shell::gtk {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

// Holds one reference to a GObject (or anything g_object_unref releases).
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// Adopts a reference the caller already owns (a "transfer full" return).
template <class T>
Object<T> adopt(T* object) {
    return Object<T>(object);
}

// Takes a new reference (to a "transfer none" return); a floating reference
// is sunk, so the owner really holds the object.
template <class T>
Object<T> retain(T* object) {
    if (object) g_object_ref_sink(object);
    return Object<T>(object);
}

struct Free {
    void operator()(gpointer p) const { g_free(p); }
};
// A string or block from g_malloc.
using Chars = std::unique_ptr<gchar, Free>;

struct ErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};

// A GError filled by a call: pass out() as the GError** argument.
class GErrorBox {
public:
    GError** out() { return &error_; }
    GError* get() const { return error_; }
    explicit operator bool() const { return error_ != nullptr; }
    std::string message() const { return error_ && error_->message ? error_->message : "unknown error"; }
    // The error as it leaves the backend: GLib's text and code.
    Error error(const std::string& context = {}) const {
        std::string text = message();
        return Error{context.empty() ? text : context + ": " + text, error_ ? error_->code : 0};
    }
    ~GErrorBox() { ErrorFree{}(error_); }
    GErrorBox() = default;
    GErrorBox(const GErrorBox&) = delete;
    GErrorBox& operator=(const GErrorBox&) = delete;

private:
    GError* error_ = nullptr;
};

struct BytesUnref {
    void operator()(GBytes* b) const {
        if (b) g_bytes_unref(b);
    }
};
using Bytes = std::unique_ptr<GBytes, BytesUnref>;

struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

}  // namespace shell::gtk
