// Brindlemux's clipboard service inside GNOME Shell. GNOME gives programs
// without a focused window no clipboard, so the shell tells each change to
// the Brindlemux process (the owner of the application's bus name, once it
// is known to run the binary this extension was installed for) and serves
// it the bytes of the types it asks for.
//
// Written once for both forms the shell loads: each form wraps this file
// with its own imports of Gio, GLib and Meta, the UnixOutputStream class of
// its GLib, and its entry point.

const APPLICATION_NAME = 'io.github.brindlemux.Brindlemux';
const SERVICE_NAME = 'io.github.brindlemux.Brindlemux.ShellClipboard';
const SERVICE_PATH = '/io/github/brindlemux/Brindlemux/ShellClipboard';
const SERVICE_INTERFACE = 'io.github.brindlemux.Brindlemux.ShellClipboard1';
const PROTOCOL = 1;

const CHANGED_ERROR = `${SERVICE_NAME}.Error.Changed`;
const NOT_OFFERED_ERROR = `${SERVICE_NAME}.Error.NotOffered`;
const UNFINISHED_ERROR = `${SERVICE_NAME}.Error.Unfinished`;
const ACCESS_DENIED_ERROR = 'org.freedesktop.DBus.Error.AccessDenied';
const INVALID_ARGS_ERROR = 'org.freedesktop.DBus.Error.InvalidArgs';
const FAILED_ERROR = 'org.freedesktop.DBus.Error.Failed';

// The reader sets a read's pace; this only ends an owner that stalls while
// its reader waits, long enough for a large image through XWayland.
const READ_CAP_MS = 60000;
const DEFAULT_BINARY = '/usr/bin/brindlemux';

// Password managers mark what they copy; such copies are never told nor served.
const CONCEALING_TYPES = ['org.nspasteboard.ConcealedType', 'org.nspasteboard.TransientType'];
const PASSWORD_HINT = 'x-kde-passwordManagerHint';
const PASSWORD_HINT_SIZE = 64;
// A change with a hint is told once the hint is read: a stalled owner must not hold it back long.
const PASSWORD_HINT_TIMEOUT_MS = 5000;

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
      <arg name="fd" type="h" direction="in"/>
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

// The descriptor at `index` of the call's message, ours to close from now on;
// null if there is none. Every descriptor is taken out of the message: one
// left there would keep the pipe open, its reader from its end, until the
// message is collected.
function takeDescriptor(invocation, index) {
    let taken = null;
    const descriptors = invocation.get_message().get_unix_fd_list()?.steal_fds() ?? [];
    descriptors.forEach((fd, i) => {
        if (i === index)
            taken = fd;
        else
            closeDescriptor(fd);
    });
    return taken;
}

function closeStream(stream) {
    try {
        return stream.close(null);
    } catch (e) {
        return false;
    }
}

function closeDescriptor(fd) {
    try {
        return GLib.close(fd);
    } catch (e) {
        return false;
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
            HelloAsync: (parameters, invocation) => this._hello(invocation),
            ReadAsync: (parameters, invocation) => this._read(invocation, ...parameters),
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
        // Bus calls and transfers end at once.
        this._cancellable.cancel();
        for (const transfer of [...this._transfers])
            transfer.end('the extension stopped');
        this._transfers.clear();
        this._object = null;
        this._selection = null;
        this._listener = null;
        this._change = null;
    }

    get _enabled() {
        return this._selection !== null;
    }

    // In the owner's order, which says what it prefers: Mutter lists a
    // program's types last first. Once each: a program may offer one twice.
    _clipboardTypes() {
        const listed = this._selection.get_mimetypes(Meta.SelectionType.SELECTION_CLIPBOARD) ?? [];
        return [...new Set(listed.reverse())];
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
        // The text kept of a secret is a secret too, though it no longer says so.
        const program = origin === 'copy' ? null : previous.program ?? previous;
        this._settle(this._serial, source ? this._clipboardTypes() : [], origin, true, program);
    }

    // Makes the change current, and tells it once it is known not to be a
    // secret; `program`: the program's change whose text the shell may keep.
    _settle(serial, types, origin, announce, program = null) {
        const change = {serial, types, origin, program, secret: null};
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
        if (origin === 'kept' && program && program.secret !== null)
            known(program.secret);
        else if (origin === 'kept' && program)
            program.settled.then(() => known(program.secret));
        else if (types.some(type => CONCEALING_TYPES.includes(type)))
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
        this._transfer(PASSWORD_HINT, PASSWORD_HINT_SIZE, stream, PASSWORD_HINT_TIMEOUT_MS, -1, ok => {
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

    // Runs a method's handler; whatever it throws is refused as a failure.
    _answer(refuse, handler) {
        handler().catch(e => refuse(FAILED_ERROR, `${e.message}`));
    }

    _hello(invocation) {
        const refuse = (name, text) => invocation.return_dbus_error(name, text);
        this._answer(refuse, async () => {
            if (!await this._authorise(invocation, refuse))
                return;
            const change = await this._settledChange();
            if (!this._enabled) {
                refuse(FAILED_ERROR, 'The extension stopped');
                return;
            }
            invocation.return_value(new GLib.Variant('(uuas)',
                [PROTOCOL, change.serial, change.secret ? [] : change.types]));
        });
    }

    // Writes the bytes into the caller's pipe, closes it, and only then
    // replies: any error means the reader did not get them all.
    _read(invocation, serial, mime, index) {
        const fd = takeDescriptor(invocation, index);
        if (fd === null) {
            invocation.return_dbus_error(INVALID_ARGS_ERROR, 'Read takes the write end of a pipe');
            return;
        }
        // The descriptor stays ours to close: Mutter closes the stream when a
        // transfer ends, and the watch on the descriptor must be gone first.
        const stream = new UnixOutputStream({fd, close_fd: false});
        // The reader sees the end before the refusal.
        const refuse = (name, text) => {
            closeStream(stream);
            closeDescriptor(fd);
            invocation.return_dbus_error(name, text);
        };
        this._answer(refuse, async () => {
            // Writes that never wait: a reader that falls behind must not stall the shell.
            GLib.unix_set_fd_nonblocking(fd, true);
            if (!await this._authorise(invocation, refuse))
                return;
            const change = await this._settledChange();
            if (!this._enabled) {
                refuse(FAILED_ERROR, 'The extension stopped');
                return;
            }
            if (serial !== change.serial) {
                refuse(CHANGED_ERROR, `The clipboard changed: its serial is ${change.serial}`);
                return;
            }
            if (change.secret || !change.types.includes(mime)) {
                refuse(NOT_OFFERED_ERROR, `${mime} is not on offer`);
                return;
            }
            this._transfer(mime, -1, stream, READ_CAP_MS, fd, (ok, why) => {
                if (ok)
                    invocation.return_value(null);
                else
                    invocation.return_dbus_error(UNFINISHED_ERROR, `${mime} was not read whole: ${why}`);
            });
        });
    }

    // Refuses the call as AccessDenied and returns false unless the caller is Brindlemux.
    async _authorise(invocation, refuse) {
        const sender = invocation.get_sender();
        const allowed = await this._isBrindlemux(sender);
        if (!this._enabled) {
            refuse(FAILED_ERROR, 'The extension stopped');
            return false;
        }
        if (allowed) {
            // It owns the application's name: the changes go to it from now on.
            this._owner = sender;
            this._listener = sender;
            return true;
        }
        refuse(ACCESS_DENIED_ERROR, `Only ${APPLICATION_NAME} running ${this._allowedBinary()} is served`);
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
    // clipboard into `stream`, and closes it and `fd`, its descriptor (-1 for
    // none); done(ok, why) follows, ok if every byte was written. The transfer
    // ends early after `bound` ms, or as soon as the pipe's reader closes its end.
    _transfer(mime, size, stream, bound, fd, done) {
        const transfer = {cancellable: new Gio.Cancellable(), timeoutId: 0, watchId: 0, finished: false};
        const finish = (ok, why) => {
            if (transfer.finished)
                return;
            transfer.finished = true;
            this._transfers.delete(transfer);
            // Before the close: a watch must not outlive its descriptor.
            if (transfer.timeoutId)
                GLib.source_remove(transfer.timeoutId);
            if (transfer.watchId)
                GLib.source_remove(transfer.watchId);
            const closed = [closeStream(stream), fd < 0 || closeDescriptor(fd)].every(Boolean);
            done(ok && closed, why ?? 'the pipe did not close');
        };
        // Mutter does not end every transfer it is told to cancel (an X11
        // owner that never answers holds it), so a cancelled one ends here at
        // once; Mutter writes only under the cancellable, so nothing more
        // reaches the closed descriptor.
        transfer.end = why => {
            transfer.cancellable.cancel();
            finish(false, why);
        };
        transfer.timeoutId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, bound, () => {
            transfer.timeoutId = 0;
            transfer.end(`it took over ${bound / 1000} s`);
            return GLib.SOURCE_REMOVE;
        });
        // A pipe's write end reports an error once no reader is left.
        if (fd >= 0) {
            transfer.watchId = GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, fd,
                GLib.IOCondition.ERR | GLib.IOCondition.HUP, () => {
                    transfer.watchId = 0;
                    transfer.end('the reader closed its end');
                    return GLib.SOURCE_REMOVE;
                });
        }
        this._transfers.add(transfer);
        this._selection.transfer_async(Meta.SelectionType.SELECTION_CLIPBOARD, mime, size, stream,
            transfer.cancellable, (selection, result) => {
                let ok = false, why = null;
                try {
                    ok = selection.transfer_finish(result);
                } catch (e) {
                    why = `the owner failed (${e.message})`;
                }
                finish(ok, why);
            });
    }
}
