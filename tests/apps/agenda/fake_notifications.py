#!/usr/bin/python3
"""A notification service of python-dbusmock's template on a session bus of its own, for one test.

Prints "ready <bus address>" once the service answers (offering actions, body and sound), then
takes one command a line from its input, answering one line each:
  calls            the Notify calls so far, as a JSON list of
                   {"id", "app", "title", "body", "actions", "hints"} (the n-th call got id n)
  act <id> <key>   the person chooses action <key> on notice <id> (ActionInvoked); "done"
Ends with its input, taking the bus along. Debian's own Python: python-dbusmock and
python-dbus are Debian packages.
"""
import json
import os
import subprocess
import sys

import dbus
from dbusmock import DBusTestCase

MOCK = 'org.freedesktop.DBus.Mock'
NOTIFICATIONS = 'org.freedesktop.Notifications'


def notify_calls(service):
    calls = []
    for number, (_, args) in enumerate(service.GetMethodCalls('Notify', dbus_interface=MOCK), start=1):
        calls.append({'id': number, 'app': str(args[0]), 'title': str(args[3]), 'body': str(args[4]),
                      'actions': [str(each) for each in args[5]],
                      'hints': {str(key): str(value) for key, value in args[6].items()},
                      'expires': int(args[7])})
    return calls


def main():
    DBusTestCase.start_session_bus()
    server, service = DBusTestCase.spawn_server_template(
        'notification_daemon', {'capabilities': 'actions body sound'}, stdout=subprocess.DEVNULL)
    print('ready ' + os.environ['DBUS_SESSION_BUS_ADDRESS'], flush=True)
    for line in sys.stdin:
        words = line.split()
        if words[:1] == ['calls']:
            print(json.dumps(notify_calls(service)), flush=True)
        elif words[:1] == ['act'] and len(words) == 3:
            service.EmitSignal(NOTIFICATIONS, 'ActionInvoked', 'us', [dbus.UInt32(int(words[1])), words[2]],
                               dbus_interface=MOCK)
            print('done', flush=True)
        else:
            print('unknown', flush=True)
    server.terminate()
    server.wait()
    DBusTestCase.stop_dbus(DBusTestCase.session_bus_pid)


if __name__ == '__main__':
    main()
