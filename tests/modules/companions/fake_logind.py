#!/usr/bin/python3
"""A logind of python-dbusmock's template on a system bus of its own, for one test.

Prints "ready <bus address>" once session "c1" exists, then takes one command a line from
its input: lock, unlock (the session's signals), suspend, resume (the manager's
PrepareForSleep), answering "done" after each. Ends with its input, taking the bus along. Its arguments are
ignored. Debian's own Python: python-dbusmock and python-dbus are Debian packages.
"""
import os
import subprocess
import sys

import dbus
from dbusmock import DBusTestCase

MOCK = 'org.freedesktop.DBus.Mock'
MANAGER = 'org.freedesktop.login1.Manager'


def main():
    DBusTestCase.start_system_bus()
    server, manager = DBusTestCase.spawn_server_template('logind', {}, stdout=subprocess.DEVNULL)
    session_path = manager.AddSession('c1', 'seat0', dbus.UInt32(1000), 'tester', True, dbus_interface=MOCK)
    session = DBusTestCase.get_dbus(True).get_object('org.freedesktop.login1', session_path)
    print('ready ' + os.environ['DBUS_SYSTEM_BUS_ADDRESS'], flush=True)
    for line in sys.stdin:
        command = line.strip()
        if command == 'lock':
            session.Lock(dbus_interface='org.freedesktop.login1.Session')
        elif command == 'unlock':
            session.Unlock(dbus_interface='org.freedesktop.login1.Session')
        elif command in ('suspend', 'resume'):
            manager.EmitSignal(MANAGER, 'PrepareForSleep', 'b', [command == 'suspend'], dbus_interface=MOCK)
        print('done', flush=True)
    server.terminate()
    server.wait()
    DBusTestCase.stop_dbus(DBusTestCase.system_bus_pid)


if __name__ == '__main__':
    main()
