// GNOME Shell 45 and later load extensions as ES modules.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// GLib 2.80 (GNOME 46) moved the Unix streams to GioUnix, and warns of them in Gio.
const GioUnix = await import('gi://GioUnix').then(module => module.default, () => null);
const UnixOutputStream = GioUnix?.OutputStream ?? Gio.UnixOutputStream;

//@CLIPBOARD_SERVICE@

export default class BrindlemuxExtension extends Extension {
    enable() {
        this._service = new ClipboardService(this.path, global.display);
        this._service.enable();
    }

    disable() {
        this._service.disable();
        this._service = null;
    }
}
