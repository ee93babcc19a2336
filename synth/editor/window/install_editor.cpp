// Part of the plug-in module only: installs the editor factory when the library is loaded, before
// a host can call `main`.
#include "window/quillon_editor.h"

#include <cairo.h>
#include <dlfcn.h>

namespace {

// Cairo and the libraries below it (pixman, fontconfig, Xlib) set up process-wide state when
// they load and are not made to be unloaded again: pixman's start-up tables, for one, would be
// lost. When a host unloads the plug-in they stay, as they would in a program linked to them.
void keepGraphicsLibrariesLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&cairo_create), &info) == 0 || !info.dli_fname) return;
    // NOLOAD: the library is already loaded as a dependency; NODELETE: it stays. The handle is
    // never closed on purpose.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

[[maybe_unused]] const bool g_installed = [] {
    keepGraphicsLibrariesLoaded();
    quillon::setEditorFactory(&quillon::editor::makeEditor);
    return true;
}();

} // namespace
