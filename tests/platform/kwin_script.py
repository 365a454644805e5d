#!/usr/bin/python3
"""Runs one KWin script for a test and prints what it answered, as KWin's own scripting runs
it: loadScript on KWin's Scripting object, then the script's run, then unloadScript. The
script answers by calling answer(value) once; the value is printed as JSON.

Usage: kwin_script.py <session bus address> <script text>
Exits 1 without output when KWin does not answer within five seconds.
"""
import json
import os
import sys
import tempfile

from gi.repository import Gio, GLib

INTERFACE = '''<node><interface name="org.zelvo.TestAnswer"><method name="Answer">
<arg type="s" direction="in"/></method></interface></node>'''


def main():
    address, body = sys.argv[1], sys.argv[2]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    loop = GLib.MainLoop()
    answers = []

    def on_call(_bus, _sender, _path, _interface, _method, parameters, invocation):
        answers.append(parameters.unpack()[0])
        invocation.return_value(None)
        loop.quit()

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object('/answer', node.interfaces[0], on_call, None, None)
    script = ('function answer(value) { callDBus(%s, "/answer", "org.zelvo.TestAnswer", "Answer", '
              'JSON.stringify(value)); }\n%s\n') % (json.dumps(bus.get_unique_name()), body)
    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o755)
    path = os.path.join(folder, 'test.js')
    with open(path, 'w') as file:
        file.write(script)
    os.chmod(path, 0o644)
    name = 'zelvo-test-%d' % os.getpid()
    loaded = bus.call_sync('org.kde.KWin', '/Scripting', 'org.kde.kwin.Scripting', 'loadScript',
                           GLib.Variant('(ss)', (path, name)), None, Gio.DBusCallFlags.NONE, 5000, None)
    bus.call_sync('org.kde.KWin', '/%d' % loaded.unpack()[0], 'org.kde.kwin.Script', 'run', None, None,
                  Gio.DBusCallFlags.NONE, 5000, None)
    GLib.timeout_add(5000, loop.quit)
    if not answers:
        loop.run()
    bus.call_sync('org.kde.KWin', '/Scripting', 'org.kde.kwin.Scripting', 'unloadScript', GLib.Variant('(s)', (name,)),
                  None, Gio.DBusCallFlags.NONE, 5000, None)
    os.remove(path)
    os.rmdir(folder)
    if not answers:
        sys.exit(1)
    print(answers[0])


if __name__ == '__main__':
    main()
