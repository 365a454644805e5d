#!/usr/bin/python3
"""A desktop portal offering global shortcuts (org.freedesktop.portal.GlobalShortcuts, version 1)
and the inhibition of idleness (org.freedesktop.portal.Inhibit) on a session bus of its own, for
one test: Debian 12 has no portal with the first interface.

CreateSession, BindShortcuts and ListShortcuts answer through their Request objects' Response
signal, as the portal does; the binding dialog is the test's: the next binding is confirmed
unless told otherwise. A bound shortcut's trigger description is its preferred trigger as
"Ctrl+Alt+F5". Prints "ready <bus address>" once the portal answers, then takes one command a
line from its input, answering one line each:
  calls          the calls so far, as a JSON list of [method, shortcut ids and triggers...],
                 ["Inhibit", flags, reason] and ["CloseRequest"] for an inhibition let go
  decline        the next binding is refused in the dialog (response 1); "done"
  activate <id>  the person presses the shortcut: Activated then Deactivated; "done"
  rebind <id> <trigger>  the person binds the shortcut anew in the desktop's settings:
                 ShortcutsChanged with its new trigger description; "done"
Ends with its input, taking the bus along. python-dbus is a Debian package (python-dbusmock is
not used: it changes how python-dbus finds every object's methods).
"""
import json
import os
import subprocess
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = 'org.freedesktop.portal.Desktop'
PATH = '/org/freedesktop/portal/desktop'
SHORTCUTS = 'org.freedesktop.portal.GlobalShortcuts'
REQUEST = 'org.freedesktop.portal.Request'
SESSION = 'org.freedesktop.portal.Session'
INHIBIT = 'org.freedesktop.portal.Inhibit'
WORDS = {'CTRL': 'Ctrl', 'ALT': 'Alt', 'SHIFT': 'Shift', 'LOGO': 'Super'}


def described(trigger):
    return '+'.join(WORDS.get(part, part.upper() if len(part) == 1 else part) for part in trigger.split('+'))


def under(kind, sender, token):
    return '%s/%s/%s/%s' % (PATH, kind, sender[1:].replace('.', '_'), token)


class Request(dbus.service.Object):
    def __init__(self, bus, path, calls):
        super().__init__(bus, path)
        self.calls = calls

    @dbus.service.signal(REQUEST, signature='ua{sv}')
    def Response(self, response, results):
        pass

    @dbus.service.method(REQUEST)
    def Close(self):
        self.calls.append(['CloseRequest'])
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.portal = portal
        self.path = path

    @dbus.service.method(SESSION)
    def Close(self):
        self.portal.calls.append(['Close'])
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.calls = []
        self.sessions = {}  # path: [(id, properties)]
        self.declining = False

    def answer(self, sender, token, response, results):
        path = under('request', sender, token)
        request = Request(self.bus, path, self.calls)

        def respond():
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature='sv'))
            return False
        GLib.idle_add(respond)
        return dbus.ObjectPath(path)

    def bound(self, session):
        return dbus.Array([(id, dbus.Dictionary(props, signature='sv')) for id, props in self.sessions[session]],
                          signature='(sa{sv})')

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == 'version':
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException('no such property', name='org.freedesktop.DBus.Error.InvalidArgs')

    @dbus.service.method(SHORTCUTS, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender):
        session = under('session', sender, str(options['session_handle_token']))
        self.sessions[session] = []
        Session(self.bus, session, self)
        self.calls.append(['CreateSession'])
        return self.answer(sender, str(options['handle_token']), 0, {'session_handle': dbus.String(session)})

    @dbus.service.method(SHORTCUTS, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
    def BindShortcuts(self, session, shortcuts, parent, options, sender):
        self.calls.append(['BindShortcuts'] + [[str(id), str(props['preferred_trigger'])] for id, props in shortcuts])
        if self.declining:
            self.declining = False
            return self.answer(sender, str(options['handle_token']), 1, {})
        self.sessions[str(session)] = [
            (str(id), {'description': props['description'],
                       'trigger_description': dbus.String(described(str(props['preferred_trigger'])))})
            for id, props in shortcuts]
        return self.answer(sender, str(options['handle_token']), 0, {'shortcuts': self.bound(str(session))})

    @dbus.service.method(SHORTCUTS, in_signature='oa{sv}', out_signature='o', sender_keyword='sender')
    def ListShortcuts(self, session, options, sender):
        self.calls.append(['ListShortcuts'])
        return self.answer(sender, str(options['handle_token']), 0, {'shortcuts': self.bound(str(session))})

    @dbus.service.method(INHIBIT, in_signature='sua{sv}', out_signature='o', sender_keyword='sender')
    def Inhibit(self, window, flags, options, sender):
        self.calls.append(['Inhibit', int(flags), str(options['reason'])])
        path = under('request', sender, str(options['handle_token']))
        Request(self.bus, path, self.calls)
        return dbus.ObjectPath(path)

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Deactivated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature='oa(sa{sv})')
    def ShortcutsChanged(self, session, shortcuts):
        pass

    def rebind(self, shortcut, trigger):
        for session, shortcuts in self.sessions.items():
            for id, props in shortcuts:
                if id == shortcut:
                    props['trigger_description'] = dbus.String(trigger)
                    self.ShortcutsChanged(dbus.ObjectPath(session), self.bound(session))

    def press(self, shortcut):
        for session, shortcuts in self.sessions.items():
            if any(id == shortcut for id, _ in shortcuts):
                self.Activated(dbus.ObjectPath(session), shortcut, dbus.UInt64(1), dbus.Dictionary({}, signature='sv'))
                self.Deactivated(dbus.ObjectPath(session), shortcut, dbus.UInt64(2),
                                 dbus.Dictionary({}, signature='sv'))


def main():
    daemon = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                              stdout=subprocess.PIPE, text=True)
    os.environ['DBUS_SESSION_BUS_ADDRESS'] = daemon.stdout.readline().strip()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus)
    portal = Portal(bus)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words == ['calls']:
            print(json.dumps(portal.calls), flush=True)
        elif words == ['decline']:
            portal.declining = True
            print('done', flush=True)
        elif words[:1] == ['rebind'] and len(words) == 3:
            portal.rebind(words[1], words[2])
            print('done', flush=True)
        elif words[:1] == ['activate'] and len(words) == 2:
            portal.press(words[1])
            print('done', flush=True)
        else:
            print('unknown', flush=True)
        return True
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    print('ready ' + os.environ['DBUS_SESSION_BUS_ADDRESS'], flush=True)
    loop.run()
    del name
    daemon.terminate()
    daemon.wait()


if __name__ == '__main__':
    main()
