// The GNOME 45+ form of the extension, loaded by plain gjs, which has no
// shell: what only the shell provides (gi://Meta, its Extension class,
// global.display) is stood in for, and the clipboard is a fake whose owner
// changes as each case says. Debian 12's shell is 43, so this is where the
// module form and the cases a real shell cannot easily make (an owner that
// fails mid-way, the cap on a stalled one, a password manager's hint) are
// checked.
//
//   dbus-run-session -- gjs -m module_form_test.js BUILT_EXTENSION_JS
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import System from 'system';

Gio._promisify(Gio.DBusConnection.prototype, 'call_with_unix_fd_list');
Gio._promisify(Gio.DBusConnection.prototype, 'send_message_with_reply');
Gio._promisify(Gio.InputStream.prototype, 'read_bytes_async');
Gio._promisify(Gio.Subprocess.prototype, 'communicate_utf8_async');

const APPLICATION_NAME = 'io.github.brindlemux.Brindlemux';
const SERVICE_NAME = 'io.github.brindlemux.Brindlemux.ShellClipboard';
const SERVICE_PATH = '/io/github/brindlemux/Brindlemux/ShellClipboard';
const SERVICE_INTERFACE = 'io.github.brindlemux.Brindlemux.ShellClipboard1';
const CHANGED = `${SERVICE_NAME}.Error.Changed`;
const NOT_OFFERED = `${SERVICE_NAME}.Error.NotOffered`;
const UNFINISHED = `${SERVICE_NAME}.Error.Unfinished`;
const ACCESS_DENIED = 'org.freedesktop.DBus.Error.AccessDenied';
const INVALID_ARGS = 'org.freedesktop.DBus.Error.InvalidArgs';
const READ_CAP_MS = 60000;
// Owners send their bytes in pieces of any size: this one fills a pipe's pages unevenly.
const PIECE_SIZE = 5000;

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
const now = () => GLib.get_monotonic_time() / 1000;

// The extension's cap on a read, cut short while a case says.
const cap = {asked: 0, shortTo: null};
const timeoutAdd = GLib.timeout_add;
GLib.timeout_add = (priority, interval, callback) => {
    if (interval === READ_CAP_MS) {
        cap.asked++;
        interval = cap.shortTo ?? interval;
    }
    return timeoutAdd(priority, interval, callback);
};

// The pipe ends this process has open: [{fd, inode, write}].
function pipeEnds() {
    const ends = [];
    const listing = Gio.File.new_for_path('/proc/self/fd').enumerate_children('standard::name',
        Gio.FileQueryInfoFlags.NOFOLLOW_SYMLINKS, null);
    for (let info; (info = listing.next_file(null));) {
        const fd = Number(info.get_name());
        try {
            const inode = /^pipe:\[(\d+)\]$/.exec(GLib.file_read_link(`/proc/self/fd/${fd}`))?.[1];
            if (!inode)
                continue;
            const [, fdinfo] = GLib.file_get_contents(`/proc/self/fdinfo/${fd}`);
            const flags = parseInt(/^flags:\s*([0-7]+)/m.exec(decoder.decode(fdinfo))[1], 8);
            ends.push({fd, inode, write: (flags & 3) === 1});  // O_ACCMODE is O_WRONLY
        } catch (e) {
            // Closed meanwhile: the listing's own.
        }
    }
    listing.close(null);
    return ends;
}

// GJS never gets the array GLib.unix_open_pipe fills, but the pipe is there:
// the one this process did not have before.
function makePipe() {
    const before = new Set(pipeEnds().map(end => end.inode));
    GLib.unix_open_pipe([-1, -1], 1);  // FD_CLOEXEC
    const made = pipeEnds().filter(end => !before.has(end.inode));
    const reader = made.find(end => !end.write);
    const writer = made.find(end => end.write);
    if (made.length !== 2 || !reader || !writer)
        throw new Error(`the new pipe is not to be found: ${JSON.stringify(made)}`);
    return {reader: reader.fd, writer: writer.fd, inode: reader.inode};
}

// The pipes whose write end each reply to Read found still open, by caller
// and serial: a reader must see the end of its pipe before any reply.
const writersAtReply = new Map();
for (const method of ['return_value', 'return_dbus_error', 'return_gerror']) {
    const reply = Gio.DBusMethodInvocation.prototype[method];
    Gio.DBusMethodInvocation.prototype[method] = function (...args) {
        if (this.get_method_name() === 'Read') {
            const open = new Set(pipeEnds().filter(end => end.write).map(end => end.inode));
            writersAtReply.set(`${this.get_sender()} ${this.get_message().get_serial()}`, open);
        }
        return reply.apply(this, args);
    };
}

function joined(pieces) {
    const bytes = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
    pieces.reduce((at, p) => (bytes.set(p, at), at + p.length), 0);
    return bytes;
}

// Reads a pipe to its end, or closes it after `closeAfter` ms: {bytes, ended, closedAt}.
function reader({closeAfter = 10000} = {}) {
    return async fd => {
        const stream = new Gio.UnixInputStream({fd, close_fd: true});
        const pieces = [];
        let ended = false;
        const stop = new Gio.Cancellable();
        const timer = timeoutAdd(GLib.PRIORITY_DEFAULT, closeAfter, () => {
            stop.cancel();
            return GLib.SOURCE_REMOVE;
        });
        try {
            for (;;) {
                const piece = await stream.read_bytes_async(65536, GLib.PRIORITY_DEFAULT, stop);
                if (piece.get_size() === 0) {
                    ended = true;
                    break;
                }
                pieces.push(piece.toArray());
            }
        } catch (e) {
            // Stopped: time to close.
        }
        if (!stop.is_cancelled())
            GLib.source_remove(timer);
        stream.close(null);
        return {bytes: joined(pieces), ended, closedAt: now()};
    };
}

// A reader in another process that starts reading after `pauseMs`, its pipe
// full meanwhile: {sha256 of what it read, ended, the longest this process's
// main loop went without running}.
function pausingReader(pauseMs) {
    return async fd => {
        const launcher = new Gio.SubprocessLauncher({flags: Gio.SubprocessFlags.STDOUT_PIPE});
        launcher.take_stdin_fd(fd);
        const process = launcher.spawnv(['/bin/sh', '-c', `sleep ${pauseMs / 1000}; sha256sum`]);
        launcher.close();
        let last = now(), longest = 0;
        const ticker = timeoutAdd(GLib.PRIORITY_DEFAULT, 20, () => {
            longest = Math.max(longest, now() - last);
            last = now();
            return GLib.SOURCE_CONTINUE;
        });
        const [out] = await process.communicate_utf8_async(null, null);
        GLib.source_remove(ticker);
        return {sha256: out.split(' ')[0], ended: process.get_successful(), stalledMs: Math.max(longest, now() - last)};
    };
}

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

    // As Mutter lists them: last first.
    get_mimetypes(type) {
        return type === this.Meta.SelectionType.SELECTION_CLIPBOARD ? Object.keys(this.offers).reverse() : [];
    }

    // offers: {type: bytes (a string or Uint8Array) served whole, null for
    // an owner that never answers, or {sent, then: 'fail' or 'stall'} for one
    // that sends `sent` and then fails or stalls}
    own(type, source, offers) {
        if (type === this.Meta.SelectionType.SELECTION_CLIPBOARD)
            this.offers = offers;
        for (const handler of [...this.handlers.values()])
            handler(this, type, source);
    }

    transfer_async(type, mime, size, stream, cancellable, callback) {
        this.cancellables.push(cancellable);
        // A GTask: once cancelled, it fails whatever was done.
        const finish = error => callback(this, {error: cancellable.is_cancelled() ? new Error('cancelled') : error});
        let offer = this.offers[mime];
        if (type !== this.Meta.SelectionType.SELECTION_CLIPBOARD || offer === undefined) {
            GLib.idle_add(GLib.PRIORITY_DEFAULT, () => finish(new Error('not offered')));
            return;
        }
        if (offer === null)
            offer = {sent: '', then: 'stall'};
        else if (!offer.then)
            offer = {sent: offer, then: 'end'};
        let bytes = typeof offer.sent === 'string' ? encoder.encode(offer.sent) : offer.sent;
        if (size >= 0)
            bytes = bytes.slice(0, size);
        // As Mutter does: the owner's bytes written as they come into the caller's stream, which it closes at the
        // end of a transfer of everything, whatever the outcome (a splice's CLOSE_TARGET); its callback comes in
        // a later round of the main loop.
        const later = error => GLib.idle_add(GLib.PRIORITY_DEFAULT, () => finish(error));
        const done = error => (size < 0 ? stream.close_async(GLib.PRIORITY_DEFAULT, null, () => later(error))
            : later(error));
        const send = at => {
            if (at < bytes.length) {
                stream.write_bytes_async(new GLib.Bytes(bytes.subarray(at, at + PIECE_SIZE)), GLib.PRIORITY_DEFAULT,
                    cancellable, (s, result) => {
                        try {
                            send(at + s.write_bytes_finish(result));
                        } catch (e) {
                            done(e);
                        }
                    });
            } else if (offer.then === 'end') {
                done(null);
            } else if (offer.then === 'fail') {
                done(new Error('the owner quit'));
            } else {
                // As Mutter with an X11 owner that never answers: not even its cancellable ends it.
                this.stalled.push(cancellable);
            }
        };
        send(0);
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

    // Reads `mime` of change `serial` into a pipe of this client's own, as
    // the application does: {error: the reply's error name or null, bytes,
    // ended (the pipe ended), closedFirst (no write end was left open when
    // the extension replied), repliedAt} and what `consume(fd)` (the reader)
    // says. `index` is the descriptor's index the call names; `pipe` false sends none.
    async read(serial, mime, {consume = reader(), index = 0, pipe: withPipe = true} = {}) {
        const message = Gio.DBusMessage.new_method_call(SERVICE_NAME, SERVICE_PATH, SERVICE_INTERFACE, 'Read');
        message.set_body(new GLib.Variant('(ush)', [serial, mime, index]));
        const pipe = withPipe ? makePipe() : null;
        if (pipe)
            message.set_unix_fd_list(Gio.UnixFDList.new_from_array([pipe.writer]));
        const replied = this.connection.send_message_with_reply(message, Gio.DBusSendMessageFlags.NONE, 10000, null)
            .then(reply => ({reply, repliedAt: now()}), e => ({failure: e.message, repliedAt: now()}));
        const call = `${this.connection.get_unique_name()} ${message.get_serial()}`;
        // Once the message is out, the extension holds the only write end.
        this.connection.flush_sync(null);
        message.get_unix_fd_list()?.steal_fds().forEach(fd => GLib.close(fd));
        const read = pipe ? await consume(pipe.reader) : {bytes: new Uint8Array(0), ended: false};
        const {reply, failure, repliedAt} = await replied;
        const writers = writersAtReply.get(call);
        return {
            ...read,
            error: failure ?? (reply.get_message_type() === Gio.DBusMessageType.ERROR ? reply.get_error_name() : null),
            closedFirst: pipe !== null && writers !== undefined && !writers.has(pipe.inode),
            repliedAt,
        };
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
const shown = read => JSON.stringify({...read, bytes: read.bytes.length});
// Every byte, to the pipe's end, and then a success reply.
const whole = (read, bytes) => read.error === null && read.ended && read.closedFirst && sameBytes(read.bytes, bytes);
// Refused as `error` before any byte, once the pipe had ended.
const refused = (read, error) => read.error === error && read.ended && read.closedFirst && read.bytes.length === 0;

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

    // A copy, read back whole through the application's pipe, more than the pipe holds.
    const image = new Uint8Array(300000).map((_, i) => (i * 7) % 256);
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'text/plain': 'one', 'image/png': image});
    await app.settle();
    check(same(app.take(), [[1, ['text/plain', 'image/png'], 'copy']]), 'a copy is told to the application');
    const read = await app.read(1, 'image/png');
    check(whole(read, image), 'its bytes come whole, the pipe ends, then success', shown(read));
    for (const [what, serial, mime, refusal, options] of [
        ['a past serial', 0, 'image/png', CHANGED, {}],
        ['a type not offered', 1, 'text/html', NOT_OFFERED, {}],
        ['a descriptor index past the message\'s', 1, 'image/png', INVALID_ARGS, {index: 1}],
        ['a negative descriptor index', 1, 'image/png', INVALID_ARGS, {index: -1}],
    ]) {
        const refusedRead = await app.read(serial, mime, options);
        check(refused(refusedRead, refusal), `${what} is refused, its pipe closed first`, shown(refusedRead));
    }
    const withoutPipe = await app.read(1, 'image/png', {pipe: false});
    check(withoutPipe.error === INVALID_ARGS, 'a read without a pipe is refused', shown(withoutPipe));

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
            check(refused(await app.read(hello[1], 'text/plain'), NOT_OFFERED), `${what}: a secret, unread`);
        } else {
            check(told.length === 1 && same(hello[2], Object.keys(offers)), `${what}: not a secret`);
            check(whole(await app.read(hello[1], 'text/plain'), encoder.encode('not a pw')), `${what}: readable`);
        }
    }

    // Only the application's name, run by the binary named in binary-path, is told and served.
    check(await stranger.hello() === ACCESS_DENIED, 'a stranger is refused');
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'text/plain': 'two'});
    await app.settle();
    await stranger.settle();
    check(stranger.take().length === 0 && app.take().length === 1, 'a stranger hears nothing');
    const strangerRead = await stranger.read((await app.hello())[1], 'text/plain');
    check(refused(strangerRead, ACCESS_DENIED), 'a stranger\'s read is refused, its pipe closed first',
        shown(strangerRead));
    for (const [contents, what] of [['/usr/bin/true\n', 'another binary'], [null, 'no binary-path']]) {
        if (contents)
            GLib.file_set_contents(binaryPath, contents);
        else
            GLib.unlink(binaryPath);
        check(await app.hello() === ACCESS_DENIED, `the application's name run by ${what} is refused`);
    }
    GLib.file_set_contents(binaryPath, `${GLib.file_read_link('/proc/self/exe')}\n`);
    check(Array.isArray(await app.hello()), 'binary-path is read anew');

    // A transfer cut short is never taken for a whole one: the reader sees the
    // end of what came, then Unfinished.
    const sent = image.slice(0, 100000);
    const stalledBefore = selection.stalled.length;
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'image/png': {sent, then: 'fail'}});
    const failed = await app.read((await app.hello())[1], 'image/png');
    check(failed.error === UNFINISHED && failed.ended && failed.closedFirst && sameBytes(failed.bytes, sent),
        'an owner failing mid-way: what it sent, the end, then Unfinished', shown(failed));

    // The reader sets the pace: when it closes its end, the transfer ends at once.
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'image/png': {sent, then: 'stall'}});
    const leaving = await app.read((await app.hello())[1], 'image/png', {consume: reader({closeAfter: 300})});
    const owner = selection.stalled[stalledBefore];
    check(leaving.error === UNFINISHED && owner?.is_cancelled() && leaving.repliedAt - leaving.closedAt < 5000,
        'a reader closing its end while the owner stalls: the transfer is cancelled, Unfinished',
        `${shown(leaving)}, cancelled ${owner?.is_cancelled()}`);

    // An owner that stalls while its reader waits is ended by the cap (cut short here).
    const capsAsked = cap.asked;
    cap.shortTo = 500;
    const capped = await app.read((await app.hello())[1], 'image/png');
    cap.shortTo = null;
    check(cap.asked === capsAsked + 1, `a read is capped at ${READ_CAP_MS / 1000} s`);
    check(capped.error === UNFINISHED && capped.ended && capped.closedFirst && sameBytes(capped.bytes, sent),
        'at the cap, the reader sees the end of what came, then Unfinished', shown(capped));

    // A reader that falls behind never stalls the shell: its pipe fills, the shell writes on as it reads.
    const large = new Uint8Array(1 << 20).map((_, i) => (i * 13) % 251);
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'image/png': large});
    const pausing = await app.read((await app.hello())[1], 'image/png', {consume: pausingReader(2000)});
    check(pausing.error === null && pausing.ended && pausing.closedFirst &&
        pausing.sha256 === GLib.compute_checksum_for_data(GLib.ChecksumType.SHA256, large),
    'a reader pausing 2 s gets every byte, then success', JSON.stringify(pausing));
    check(pausing.stalledMs < 1500, 'the shell runs on while the reader pauses',
        `its main loop stood still for ${pausing.stalledMs} ms`);

    // Disabling undoes everything, a transfer in progress too; enabling again serves anew.
    selection.own(CLIPBOARD, new Meta.SelectionSource(), {'text/plain': null});
    const stalledCount = selection.stalled.length;
    const pending = app.read((await app.hello())[1], 'text/plain');
    await waitFor(() => selection.stalled.length === stalledCount + 1);
    const transfer = selection.stalled[stalledCount];
    check(transfer && !transfer.is_cancelled(), 'a transfer in progress');
    extension.disable();
    check(transfer?.is_cancelled(), 'disabled, its transfer is cancelled');
    const cut = await pending;
    check(refused(cut, UNFINISHED), 'disabled, the reader sees the end, then Unfinished', shown(cut));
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
