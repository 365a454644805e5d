#!/usr/bin/python3
"""A screen saver service (org.freedesktop.ScreenSaver) of python-dbusmock on a session bus of
its own, for one test.

Prints "ready <bus address>" once the service answers; each Inhibit answers the next cookie
from 41. Then takes one command a line from its input, answering one line each:
  calls   the Inhibit and UnInhibit calls so far, as a JSON list of [method, arguments...]
Ends with its input, taking the bus along. python-dbusmock and python-dbus are Debian packages.
"""
import json
import os
import subprocess
import sys

import dbus
import dbusmock
from dbusmock import DBusTestCase

NAME = 'org.freedesktop.ScreenSaver'
PATH = '/org/freedesktop/ScreenSaver'


def calls(mock):
    return [[str(method)] + [value if isinstance(value, int) else str(value) for value in args]
            for _, method, args in mock.GetCalls()]


def main():
    DBusTestCase.start_session_bus()
    server = DBusTestCase.spawn_server(NAME, PATH, NAME, stdout=subprocess.DEVNULL)
    mock = dbus.Interface(dbus.SessionBus().get_object(NAME, PATH), dbusmock.MOCK_IFACE)
    mock.AddMethod('', 'Inhibit', 'ss', 'u',
                   'self.cookie = getattr(self, "cookie", 40) + 1\nret = dbus.UInt32(self.cookie)')
    mock.AddMethod('', 'UnInhibit', 'u', '', '')
    print('ready ' + os.environ['DBUS_SESSION_BUS_ADDRESS'], flush=True)
    answers = {'calls': lambda: json.dumps(calls(mock))}
    for line in sys.stdin:
        answer = answers.get(line.strip())
        print(answer() if answer else 'unknown', flush=True)
    server.terminate()
    server.wait()
    DBusTestCase.stop_dbus(DBusTestCase.session_bus_pid)


if __name__ == '__main__':
    main()
