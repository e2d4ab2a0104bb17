#!/usr/bin/python3
# The end-to-end tier's recording notification server, with the wall-clock
# time of each call's arrival added to its record (the page stamps the same
# clock when it raises the notification).
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import notifyd  # noqa: E402


class ClockedServer(notifyd.Server):
    def record(self, entry):
        entry["wall"] = time.time()
        super().record(entry)


notifyd.Server = ClockedServer
notifyd.main()
