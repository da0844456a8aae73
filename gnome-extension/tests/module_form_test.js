// The GNOME 45+ form of the extension, loaded by plain gjs, which has no
// shell: what only the shell provides (gi://Meta, its Extension class,
// global.display) is stood in for, and the clipboard is a fake whose owner
// changes as each case says. Debian 12's shell is 43, so this is where the
// module form and the cases a real shell cannot easily make (a stalled
// owner, a password manager's hint) are checked.
//
//   dbus-run-session -- gjs -m module_form_test.js BUILT_EXTENSION_JS
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

Gio._promisify(Gio.DBusConnection.prototype, 'call');
Gio._promisify(Gio.DBusConnection.prototype, 'call_with_unix_fd_list');
Gio._promisify(Gio.InputStream.prototype, 'read_bytes_async');

const APPLICATION_NAME = 'io.github.brindlemux.Brindlemux';
const SERVICE_NAME = 'io.github.brindlemux.Brindlemux.ShellClipboard';
const SERVICE_PATH = '/io/github/brindlemux/Brindlemux/ShellClipboard';
const SERVICE_INTERFACE = 'io.github.brindlemux.Brindlemux.ShellClipboard1';
const CHANGED = `${SERVICE_NAME}.Error.Changed`;
const NOT_OFFERED = `${SERVICE_NAME}.Error.NotOffered`;
const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';

const META_STUB = `export default {
    SelectionType: {SELECTION_PRIMARY: 0, SELECTION_CLIPBOARD: 1, SELECTION_DND: 2},
    SelectionSourceMemory: class SelectionSourceMemory {},
    SelectionSource: class SelectionSource {},
};
`;
const EXTENSION_STUB = `export class Extension {
    constructor(metadata) {
        this.metadata = metadata;
        this.uuid = metadata.uuid;
        this.path = metadata.path;
    }
}
`;

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const sleep = ms => new Promise(resolve => GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
    resolve();
    return GLib.SOURCE_REMOVE;
}));

// Meta.Selection as the extension uses it; owners are set by the cases.
class FakeSelection {
    constructor(Meta) {
        this.Meta = Meta;
        this.handlers = new Map();
        this.lastId = 0;
        this.offers = {};
        this.stalled = [];
        this.cancellables = [];
    }

    connect(signal, handler) {
        if (signal !== 'owner-changed')
            throw new Error(`unexpected signal ${signal}`);
        this.handlers.set(++this.lastId, handler);
        return this.lastId;
    }

    disconnect(id) {
        this.handlers.delete(id);
    }

    get_mimetypes(type) {
        return type === this.Meta.SelectionType.SELECTION_CLIPBOARD ? Object.keys(this.offers) : [];
    }

    // offers: {type: bytes (string or Uint8Array), or null for one never answered}
    own(type, source, offers) {
        if (type === this.Meta.SelectionType.SELECTION_CLIPBOARD)
            this.offers = offers;
        for (const handler of [...this.handlers.values()])
            handler(this, type, source);
    }

    transfer_async(type, mime, size, stream, cancellable, callback) {
        this.cancellables.push(cancellable);
        const result = {error: null};
        const finish = error => {
            result.error = error;
            callback(this, result);
        };
        let bytes = this.offers[mime];
        if (type !== this.Meta.SelectionType.SELECTION_CLIPBOARD || bytes === undefined) {
            GLib.idle_add(GLib.PRIORITY_DEFAULT, () => finish(new Error('not offered')));
            return;
        }
        if (bytes === null) {
            // An owner that never answers: only the cancellable ends it.
            this.stalled.push(cancellable);
            cancellable.connect(() => GLib.idle_add(GLib.PRIORITY_DEFAULT,
                () => finish(new Error('cancelled'))));
            return;
        }
        if (typeof bytes === 'string')
            bytes = encoder.encode(bytes);
        if (size >= 0)
            bytes = bytes.slice(0, size);
        // As Mutter does: the owner's stream spliced into the caller's, which it leaves open.
        stream.splice_async(Gio.MemoryInputStream.new_from_bytes(new GLib.Bytes(bytes)),
            Gio.OutputStreamSpliceFlags.CLOSE_SOURCE, GLib.PRIORITY_DEFAULT, cancellable, (s, res) => {
                try {
                    s.splice_finish(res);
                    finish(null);
                } catch (e) {
                    finish(e);
                }
            });
    }

    transfer_finish(result) {
        if (result.error)
            throw result.error;
        return true;
    }
}

// A connection of its own: the extension sees it as another process's (same binary).
function newConnection() {
    return Gio.DBusConnection.new_for_address_sync(GLib.getenv('DBUS_SESSION_BUS_ADDRESS'),
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        null, null);
}

function busCall(connection, method, parameters, type) {
    return connection.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
        method, parameters, new GLib.VariantType(type), Gio.DBusCallFlags.NONE, -1, null).deepUnpack();
}

const hasName = name => busCall(newConnection(), 'NameHasOwner', new GLib.Variant('(s)', [name]), '(b)')[0];

class Client {
    constructor() {
        this.connection = newConnection();
        this.changes = [];
        this.connection.signal_subscribe(null, SERVICE_INTERFACE, 'Changed', SERVICE_PATH, null,
            Gio.DBusSignalFlags.NONE, (c, sender, path, iface, signal, parameters) =>
                this.changes.push(parameters.deepUnpack()));
    }

    own() {
        return busCall(this.connection, 'RequestName', new GLib.Variant('(su)', [APPLICATION_NAME, 4]), '(u)')[0];
    }

    release() {
        busCall(this.connection, 'ReleaseName', new GLib.Variant('(s)', [APPLICATION_NAME]), '(u)');
    }

    // The reply's values, or the D-Bus error's name.
    async call(method, parameters, type, destination = SERVICE_NAME) {
        try {
            const [reply, fds] = await this.connection.call_with_unix_fd_list(destination, SERVICE_PATH,
                SERVICE_INTERFACE, method, parameters, new GLib.VariantType(type), Gio.DBusCallFlags.NONE,
                10000, null, null);
            return {reply: reply.deepUnpack(), fds};
        } catch (e) {
            return {error: Gio.DBusError.get_remote_error(e) ?? e.message};
        }
    }

    async hello() {
        const {reply, error} = await this.call('Hello', new GLib.Variant('(u)', [1]), '(uuas)');
        return error ?? reply;
    }

    // {bytes, ended} or the error's name.
    async read(serial, mime) {
        const {reply, fds, error} = await this.call('Read', new GLib.Variant('(us)', [serial, mime]), '(h)');
        if (error)
            return error;
        const stream = new Gio.UnixInputStream({fd: fds.get(reply[0]), close_fd: true});
        const pieces = [];
        let ended = false;
        const timeout = new Gio.Cancellable();
        const timer = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 10000, () => {
            timeout.cancel();
            return GLib.SOURCE_REMOVE;
        });
        try {
            for (;;) {
                const piece = await stream.read_bytes_async(65536, GLib.PRIORITY_DEFAULT, timeout);
                if (piece.get_size() === 0) {
                    ended = true;
                    break;
                }
                pieces.push(piece.toArray());
            }
        } catch (e) {
            // Cancelled: the writer went quiet.
        }
        if (!timeout.is_cancelled())
            GLib.source_remove(timer);
        stream.close(null);
        const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
        pieces.reduce((at, p) => (bytes.set(p, at), at + p.length), 0);
        return {bytes, ended};
    }

    // Lets every message already sent reach this client: a round trip to the
    // extension comes back after any signal it sent before.
    async settle() {
        await this.hello();
        await sleep(0);
    }

    take() {
        return this.changes.splice(0);
    }
}

let failures = 0;
function check(ok, what, detail = '') {
    if (!ok)
        failures++;
    print(`${ok ? 'ok' : 'not ok'} - ${what}${ok || !detail ? '' : `: ${detail}`}`);
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const sameBytes = (a, b) => a.length === b.length && a.every((x, i) => x === b[i]);

async function waitFor(predicate, ms = 5000) {
    for (let waited = 0; waited < ms; waited += 10) {
        if (predicate())
            return true;
        await sleep(10);
    }
    return predicate();
}

// The built extension.js with the shell's own imports pointed at stand-ins.
function loadable(builtPath) {
    const folder = GLib.dir_make_tmp('bm-module-form-XXXXXX');
    const [, built] = GLib.file_get_contents(builtPath);
    let source = decoder.decode(built);
    for (const [from, to] of [['gi://Meta', './meta_stub.js'],
        ['resource:///org/gnome/shell/extensions/extension.js', './extension_stub.js']]) {
        check(source.includes(`'${from}'`), `the module form imports ${from}`);
        source = source.replaceAll(`'${from}'`, `'${to}'`);
    }
    GLib.file_set_contents(`${folder}/extension.js`, source);
    GLib.file_set_contents(`${folder}/meta_stub.js`, META_STUB);
    GLib.file_set_contents(`${folder}/extension_stub.js`, EXTENSION_STUB);
    return folder;
}

async function main() {
    const folder = loadable(ARGV[0]);
    const {default: Meta} = await import(`file://${folder}/meta_stub.js`);
    const {Extension} = await import(`file://${folder}/extension_stub.js`);
    const {default: BrindlemuxExtension} = await import(`file://${folder}/extension.js`);
    check(BrindlemuxExtension.prototype instanceof Extension, 'its default export extends Extension');

    const CLIPBOARD = Meta.SelectionType.SELECTION_CLIPBOARD;
    const PRIMARY = Meta.SelectionType.SELECTION_PRIMARY;
    const selection = new FakeSelection(Meta);
    globalThis.global = {display: {get_selection: () => selection}};
    const binaryPath = `${folder}/binary-path`;
    GLib.file_set_contents(binaryPath, `${GLib.file_read_link('/proc/self/exe')}\n`);

    selection.offers = {'text/plain': 'there before'};
    const extension = new BrindlemuxExtension({uuid: 'brindlemux@brindlemux.github.io', path: folder});
    extension.enable();
    check(await waitFor(() => hasName(SERVICE_NAME)), 'enabled, it owns its name');

    const app = new Client();
    check(app.own() === 1, 'the application owns its name');
    const stranger = new Client();
    check(same(await app.hello(), [1, 0, ['text/plain']]), 'Hello tells the protocol and what was there before');

    // A copy, read back whole through the descriptor.
    const image = new Uint8Array(300000).map((_, i) => (i * 7) % 256);
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'text/plain': 'one', 'image/png': image});
    await app.settle();
    check(same(app.take(), [[1, ['text/plain', 'image/png'], 'copy']]), 'a copy is told to the application');
    const read = await app.read(1, 'image/png');
    check(read.ended && sameBytes(read.bytes, image), 'its bytes come whole, to the end',
        `${read.bytes?.length} bytes, ended ${read.ended}`);
    check(await app.read(0, 'image/png') === CHANGED, 'a past serial is refused as changed');
    check(await app.read(1, 'text/html') === NOT_OFFERED, 'a type not offered is refused');

    // Only the clipboard counts, never the primary selection.
    selection.own(PRIMARY, new Meta.SelectionSource(), {'text/plain': 'selected'});
    await app.settle();
    check(app.take().length === 0 && (await app.hello())[1] === 1, 'a primary selection is not a change');

    // A program that quits, and the shell keeping its text; the shell's own copy later is a copy.
    selection.own(CLIPBOARD, null, {});
    selection.own(CLIPBOARD, new Meta.SelectionSourceMemory(), {'text/plain;charset=utf-8': 'one'});
    selection.own(CLIPBOARD, new Meta.SelectionSourceMemory(), {'text/plain;charset=utf-8': 'shell'});
    await app.settle();
    check(same(app.take().map(([serial, types, origin]) => [serial, types.length, origin]),
        [[2, 0, 'none'], [3, 1, 'kept'], [4, 1, 'copy']]), 'no owner, kept, then the shell\'s copy');

    // Secrets: never told, never served, though counted.
    const cases = [
        [{'text/plain': 'pw', 'org.nspasteboard.ConcealedType': ''}, true],
        [{'text/plain': 'pw', 'org.nspasteboard.TransientType': ''}, true],
        [{'text/plain': 'pw', 'x-kde-passwordManagerHint': 'secret'}, true],
        [{'text/plain': 'pw', 'x-kde-passwordManagerHint': undefined}, true],  // unreadable: taken for one
        [{'text/plain': 'not a pw', 'x-kde-passwordManagerHint': 'public'}, false],
    ];
    for (const [offers, secret] of cases) {
        const what = JSON.stringify(offers);
        const before = (await app.hello())[1];
        selection.own(CLIPBOARD, new Meta.SelectionSource(), offers);
        const hello = await app.hello();
        await app.settle();
        const told = app.take();
        check(hello[1] === before + 1, `${what}: counted`);
        if (secret) {
            check(told.length === 0 && hello[2].length === 0, `${what}: a secret, untold`, JSON.stringify(told));
            check(await app.read(hello[1], 'text/plain') === NOT_OFFERED, `${what}: a secret, unread`);
        } else {
            check(told.length === 1 && same(hello[2], Object.keys(offers)), `${what}: not a secret`);
            check(decoder.decode((await app.read(hello[1], 'text/plain')).bytes) === 'not a pw',
                `${what}: readable`);
        }
    }

    // Only the application's name, run by the binary named in binary-path, is told and served.
    check(await stranger.hello() === ACCESS_DENIED, 'a stranger is refused');
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'text/plain': 'two'});
    await app.settle();
    await stranger.settle();
    check(stranger.take().length === 0 && app.take().length === 1, 'a stranger hears nothing');
    for (const [contents, what] of [['/usr/bin/true\n', 'another binary'], [null, 'no binary-path']]) {
        if (contents)
            GLib.file_set_contents(binaryPath, contents);
        else
            GLib.unlink(binaryPath);
        check(await app.hello() === ACCESS_DENIED, `the application's name run by ${what} is refused`);
    }
    GLib.file_set_contents(binaryPath, `${GLib.file_read_link('/proc/self/exe')}\n`);
    check(Array.isArray(await app.hello()), 'binary-path is read anew');

    // An owner that stalls: the transfer is given up after 5 s, and the reader sees the end.
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'text/plain': null});
    const started = GLib.get_monotonic_time();
    const stalled = await app.read((await app.hello())[1], 'text/plain');
    const waited = (GLib.get_monotonic_time() - started) / 1e6;
    check(stalled.ended && stalled.bytes.length === 0 && waited >= 4.5,
        'a stalled transfer ends after its bound', `${waited} s, ended ${stalled.ended}`);

    // Disabling undoes everything, a transfer in progress too; enabling again serves anew.
    const pending = app.read((await app.hello())[1], 'text/plain');
    await waitFor(() => selection.stalled.length === 2);
    const transfer = selection.stalled[1];
    check(!transfer.is_cancelled(), 'a transfer in progress');
    extension.disable();
    check(transfer.is_cancelled(), 'disabled, its transfer is cancelled');
    check((await pending).ended, 'disabled, the reader sees the end');
    check(!hasName(SERVICE_NAME), 'disabled, its name is released');
    check(selection.handlers.size === 0, 'disabled, it no longer watches the clipboard');
    const unexported = await app.call('Hello', new GLib.Variant('(u)', [1]), '(uuas)',
        Gio.DBus.session.get_unique_name());
    check(unexported.error === 'org.freedesktop.DBus.Error.UnknownMethod', 'disabled, its object is gone',
        JSON.stringify(unexported));
    extension.enable();
    check(await waitFor(() => hasName(SERVICE_NAME)), 'enabled again, it owns its name');
    const again = await app.hello();
    check(Array.isArray(again) && again[1] === 0, 'enabled again, it counts anew', JSON.stringify(again));
    extension.disable();
}

const loop = new GLib.MainLoop(null, false);
main().catch(e => {
    failures++;
    logError(e);
}).finally(() => loop.quit());
loop.run();
print(failures === 0 ? 'all passed' : `${failures} failed`);
System.exit(failures === 0 ? 0 : 1);
