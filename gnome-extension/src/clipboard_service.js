// Brindlemux's clipboard service inside GNOME Shell. GNOME gives programs
// without a focused window no clipboard, so the shell tells each change to
// the Brindlemux process (the owner of the application's bus name, once it
// is known to run the binary this extension was installed for) and serves
// it the bytes of the types it asks for.
//
// Written once for both forms the shell loads: each form wraps this file
// with its own imports of Gio, GLib and Meta, and its entry point.

const APPLICATION_NAME = 'io.github.brindlemux.Brindlemux';
const SERVICE_NAME = 'io.github.brindlemux.Brindlemux.ShellClipboard';
const SERVICE_PATH = '/io/github/brindlemux/Brindlemux/ShellClipboard';
const SERVICE_INTERFACE = 'io.github.brindlemux.Brindlemux.ShellClipboard1';
const PROTOCOL = 1;

const CHANGED_ERROR = `${SERVICE_NAME}.Error.Changed`;
const NOT_OFFERED_ERROR = `${SERVICE_NAME}.Error.NotOffered`;
const ACCESS_DENIED_ERROR = 'org.freedesktop.DBus.Error.AccessDenied';
const FAILED_ERROR = 'org.freedesktop.DBus.Error.Failed';

// A program that stalls a transfer must not hold a pipe (and the shell's
// memory) for long.
const TRANSFER_TIMEOUT_MS = 5000;
const DEFAULT_BINARY = '/usr/bin/brindlemux';

// Password managers mark what they copy; such copies are never told nor served.
const CONCEALING_TYPES = ['org.nspasteboard.ConcealedType', 'org.nspasteboard.TransientType'];
const PASSWORD_HINT = 'x-kde-passwordManagerHint';
const PASSWORD_HINT_SIZE = 64;

const SERVICE_XML = `<node>
  <interface name="${SERVICE_INTERFACE}">
    <method name="Hello">
      <arg name="app_protocol" type="u" direction="in"/>
      <arg name="ext_protocol" type="u" direction="out"/>
      <arg name="serial" type="u" direction="out"/>
      <arg name="types" type="as" direction="out"/>
    </method>
    <method name="Read">
      <arg name="serial" type="u" direction="in"/>
      <arg name="mime" type="s" direction="in"/>
      <arg name="fd" type="h" direction="out"/>
    </method>
    <signal name="Changed">
      <arg name="serial" type="u"/>
      <arg name="types" type="as"/>
      <arg name="origin" type="s"/>
    </signal>
  </interface>
</node>`;

// The path with every symbolic link resolved, as /proc/PID/exe names a
// binary; null for a relative path or a loop.
function resolvedPath(path) {
    if (!path.startsWith('/'))
        return null;
    let left = path.split('/');
    let resolved = '';
    for (let links = 0; left.length > 0;) {
        const part = left.shift();
        if (part === '' || part === '.')
            continue;
        if (part === '..') {
            resolved = resolved.slice(0, resolved.lastIndexOf('/'));
            continue;
        }
        const next = `${resolved}/${part}`;
        if (!GLib.file_test(next, GLib.FileTest.IS_SYMLINK)) {
            resolved = next;
            continue;
        }
        if (++links > 40)
            return null;
        const target = GLib.file_read_link(next);
        if (target.startsWith('/'))
            resolved = '';
        left = target.split('/').concat(left);
    }
    return resolved || '/';
}

// GJS cannot make a pipe (GLib.unix_open_pipe's array of fds never comes
// back), so the bytes go through a connected pair of Unix sockets, which a
// reader reads the same way. The listener has an anonymous address (the
// kernel names it) and lives only until its one connection is taken.
function socketPair() {
    const newSocket = () => {
        const socket = Gio.Socket.new(Gio.SocketFamily.UNIX, Gio.SocketType.STREAM,
            Gio.SocketProtocol.DEFAULT);
        socket.set_blocking(false);  // never stall the shell
        return socket;
    };
    const listener = newSocket();
    let reader = null;
    try {
        listener.bind(Gio.UnixSocketAddress.new_with_type('', Gio.UnixSocketAddressType.ANONYMOUS), false);
        listener.listen();
        reader = newSocket();
        reader.connect(listener.get_local_address(), null);
        const writer = listener.accept(null);
        // Another process could have connected first: take only our own end.
        if (writer.get_credentials().get_unix_pid() !== new Gio.Credentials().get_unix_pid()) {
            writer.close();
            throw new Error('a stranger connected to the transfer socket');
        }
        return {reader, writer};
    } catch (e) {
        reader?.close();
        throw e;
    } finally {
        listener.close();
    }
}

class ClipboardService {
    // `folder`: the extension's own folder, which holds binary-path;
    // `display`: the shell's Meta.Display.
    constructor(folder, display) {
        this._folder = folder;
        this._display = display;
    }

    enable() {
        this._bus = Gio.DBus.session;
        this._cancellable = new Gio.Cancellable();
        this._transfers = new Set();
        this._owner = null;     // unique name owning the application's name
        this._listener = null;  // the owner, once found to be Brindlemux
        this._selection = this._display.get_selection();
        this._serial = 0;
        const types = this._clipboardTypes();
        this._settle(0, types, types.length > 0 ? 'copy' : 'none', false);

        this._ownerChangedId = this._selection.connect('owner-changed',
            (selection, type, source) => this._ownerChanged(type, source));
        this._object = Gio.DBusExportedObject.wrapJSObject(SERVICE_XML, {
            HelloAsync: (parameters, invocation) => this._answer(invocation, () => this._hello(invocation)),
            ReadAsync: (parameters, invocation) =>
                this._answer(invocation, () => this._read(invocation, ...parameters)),
        });
        this._object.export(this._bus, SERVICE_PATH);
        this._nameId = Gio.bus_own_name_on_connection(this._bus, SERVICE_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
        this._watchId = Gio.bus_watch_name_on_connection(this._bus, APPLICATION_NAME,
            Gio.BusNameWatcherFlags.NONE,
            (bus, name, owner) => this._ownerAppeared(owner),
            () => {
                this._owner = null;
                this._listener = null;
            });
    }

    disable() {
        this._selection.disconnect(this._ownerChangedId);
        Gio.bus_unwatch_name(this._watchId);
        Gio.bus_unown_name(this._nameId);
        this._object.unexport();
        // Bus calls and transfers end at once; each transfer's callback closes its stream.
        this._cancellable.cancel();
        for (const transfer of this._transfers) {
            this._endTransfer(transfer);
            transfer.cancellable.cancel();
        }
        this._transfers.clear();
        this._object = null;
        this._selection = null;
        this._listener = null;
        this._change = null;
    }

    get _enabled() {
        return this._selection !== null;
    }

    _clipboardTypes() {
        return this._selection.get_mimetypes(Meta.SelectionType.SELECTION_CLIPBOARD) ?? [];
    }

    _ownerChanged(type, source) {
        if (type !== Meta.SelectionType.SELECTION_CLIPBOARD)
            return;
        const previous = this._change;
        // When a program quits, the shell takes its place with a copy of the
        // text it kept (a memory source): a change right after the one to no owner.
        let origin = 'copy';
        if (!source)
            origin = 'none';
        else if (source instanceof Meta.SelectionSourceMemory && previous.origin === 'none')
            origin = 'kept';
        this._serial = (this._serial + 1) >>> 0;
        this._settle(this._serial, source ? this._clipboardTypes() : [], origin, true);
    }

    // Makes the change current, and tells it once it is known not to be a secret.
    _settle(serial, types, origin, announce) {
        const change = {serial, types, origin, secret: null};
        change.settled = new Promise(resolve => {
            change.resolve = resolve;
        });
        this._change = change;
        const known = secret => {
            change.secret = secret;
            change.resolve();
            if (announce && !secret && this._change === change)
                this._announce(change);
        };
        if (types.some(type => CONCEALING_TYPES.includes(type)))
            known(true);
        else if (!types.includes(PASSWORD_HINT))
            known(false);
        else
            this._readPasswordHint(known);
    }

    // KDE's hint reads "secret" for a password; a hint that cannot be read
    // is taken for one too.
    _readPasswordHint(known) {
        const stream = Gio.MemoryOutputStream.new_resizable();
        this._transfer(PASSWORD_HINT, PASSWORD_HINT_SIZE, stream, ok => {
            if (!ok || !this._enabled) {
                known(true);
                return;
            }
            const hint = new TextDecoder().decode(stream.steal_as_bytes().toArray());
            known(hint.replace(/[\s\0]+$/, '') === 'secret');
        });
    }

    _announce(change) {
        if (!this._listener)
            return;
        try {
            // To the application alone: what others copy is no one else's business.
            this._bus.emit_signal(this._listener, SERVICE_PATH, SERVICE_INTERFACE, 'Changed',
                new GLib.Variant('(uass)', [change.serial, change.types, change.origin]));
        } catch (e) {
            console.error(`Brindlemux: could not tell a clipboard change: ${e.message}`);
        }
    }

    async _ownerAppeared(owner) {
        this._owner = owner;
        this._listener = null;
        if (await this._isBrindlemux(owner) && this._owner === owner)
            this._listener = owner;
    }

    // The current change, once it is known whether it is a secret.
    async _settledChange() {
        let change;
        do {
            change = this._change;
            await change.settled;
        } while (this._enabled && change !== this._change);
        return change;
    }

    // Runs a method's handler; whatever it throws is answered as a failure.
    _answer(invocation, handler) {
        handler().catch(e => invocation.return_dbus_error(FAILED_ERROR, `${e.message}`));
    }

    async _hello(invocation) {
        if (!await this._authorise(invocation))
            return;
        const change = await this._settledChange();
        if (!this._enabled) {
            invocation.return_dbus_error(FAILED_ERROR, 'The extension stopped');
            return;
        }
        invocation.return_value(new GLib.Variant('(uuas)',
            [PROTOCOL, change.serial, change.secret ? [] : change.types]));
    }

    async _read(invocation, serial, mime) {
        if (!await this._authorise(invocation))
            return;
        const change = await this._settledChange();
        if (!this._enabled) {
            invocation.return_dbus_error(FAILED_ERROR, 'The extension stopped');
            return;
        }
        if (serial !== change.serial) {
            invocation.return_dbus_error(CHANGED_ERROR, `The clipboard changed: its serial is ${change.serial}`);
            return;
        }
        if (change.secret || !change.types.includes(mime)) {
            invocation.return_dbus_error(NOT_OFFERED_ERROR, `${mime} is not on offer`);
            return;
        }
        const {reader, writer} = socketPair();
        const fds = new Gio.UnixFDList();
        try {
            fds.append(reader.get_fd());
        } finally {
            reader.close();
        }
        const connection = writer.connection_factory_create_connection();
        this._transfer(mime, -1, connection.get_output_stream(), () => connection.close(null));
        invocation.return_value_with_unix_fd_list(new GLib.Variant('(h)', [0]), fds);
    }

    // Answers AccessDenied and returns false unless the caller is Brindlemux.
    async _authorise(invocation) {
        const sender = invocation.get_sender();
        const allowed = await this._isBrindlemux(sender);
        if (!this._enabled) {
            invocation.return_dbus_error(FAILED_ERROR, 'The extension stopped');
            return false;
        }
        if (allowed) {
            // It owns the application's name: the changes go to it from now on.
            this._owner = sender;
            this._listener = sender;
            return true;
        }
        invocation.return_dbus_error(ACCESS_DENIED_ERROR,
            `Only ${APPLICATION_NAME} running ${this._allowedBinary()} is served`);
        return false;
    }

    // Whether `name` owns the application's name and its process runs the
    // binary named in binary-path.
    async _isBrindlemux(name) {
        try {
            const [owner] = await this._callBus('GetNameOwner', new GLib.Variant('(s)', [APPLICATION_NAME]), '(s)');
            if (owner !== name)
                return false;
            const [pid] = await this._callBus('GetConnectionUnixProcessID', new GLib.Variant('(s)', [name]), '(u)');
            const binary = this._allowedBinary();
            return binary !== null && GLib.file_read_link(`/proc/${pid}/exe`) === binary;
        } catch (e) {
            // No owner, the caller gone, or its process not ours to look at.
            return false;
        }
    }

    // Read anew each time: the application writes it when it installs the extension.
    _allowedBinary() {
        let path = DEFAULT_BINARY;
        try {
            const [, contents] = GLib.file_get_contents(GLib.build_filenamev([this._folder, 'binary-path']));
            path = new TextDecoder().decode(contents).split('\n')[0].trim();
        } catch (e) {
            // Absent: the packaged binary.
        }
        try {
            return resolvedPath(path);
        } catch (e) {
            return null;
        }
    }

    // An asynchronous call to the bus itself: the shell's main loop never waits.
    _callBus(method, parameters, replyType) {
        return new Promise((resolve, reject) => {
            this._bus.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                method, parameters, new GLib.VariantType(replyType), Gio.DBusCallFlags.NONE, -1,
                this._cancellable, (bus, result) => {
                    try {
                        resolve(bus.call_finish(result).deepUnpack());
                    } catch (e) {
                        reject(e);
                    }
                });
        });
    }

    // Writes one type's bytes (at most `size`, -1 for all) of the current
    // clipboard into `stream`, and closes it; done(ok) follows.
    _transfer(mime, size, stream, done) {
        const transfer = {cancellable: new Gio.Cancellable(), timeoutId: 0};
        transfer.timeoutId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, TRANSFER_TIMEOUT_MS, () => {
            transfer.timeoutId = 0;
            transfer.cancellable.cancel();
            return GLib.SOURCE_REMOVE;
        });
        this._transfers.add(transfer);
        this._selection.transfer_async(Meta.SelectionType.SELECTION_CLIPBOARD, mime, size, stream,
            transfer.cancellable, (selection, result) => {
                let ok = false;
                try {
                    ok = selection.transfer_finish(result);
                } catch (e) {
                    // Cancelled, timed out, or the owner failed: the reader sees the stream end early.
                }
                this._transfers?.delete(transfer);
                this._endTransfer(transfer);
                try {
                    stream.close(null);
                } catch (e) {
                    // Closed by the reader already.
                }
                done(ok);
            });
    }

    _endTransfer(transfer) {
        if (transfer.timeoutId)
            GLib.source_remove(transfer.timeoutId);
        transfer.timeoutId = 0;
    }
}
