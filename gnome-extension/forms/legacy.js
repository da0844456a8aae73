// GNOME Shell 43 and 44 load extensions through imports.
/* exported init */
const {Gio, GLib, Meta} = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;
const UnixOutputStream = Gio.UnixOutputStream;

//@CLIPBOARD_SERVICE@

class BrindlemuxExtension {
    constructor(folder) {
        this._folder = folder;
    }

    enable() {
        this._service = new ClipboardService(this._folder, global.display);
        this._service.enable();
    }

    disable() {
        this._service.disable();
        this._service = null;
    }
}

function init() {
    return new BrindlemuxExtension(ExtensionUtils.getCurrentExtension().path);
}
