"""A scripted GSM modem on the far end of a pseudo-terminal.

gsm_modem.py DEVICE RECORDFILE SCRIPT_JSON
SCRIPT_JSON keys: echo (bool, default true), prompt (bool, default true),
silent (bool: never answers), errors ({"AT+CSCA": n}: the first n commands
starting so are answered ERROR), cms_error (bool: the text gets
"+CMS ERROR: 500"), balance (text after "YOUR BALANCE IS ").
Every byte received is appended to RECORDFILE. Prints "READY" when it runs.
"""
import json
import os
import select
import sys
import termios
import tty

device, record_path, script = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
echo = script.get("echo", True)
prompt = script.get("prompt", True)
silent = script.get("silent", False)
errors = dict(script.get("errors", {}))
balance = script.get("balance")
cms_error = script.get("cms_error", False)

fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
print("READY", flush=True)

pending = b""
in_text = False
message_ref = 0


def send(data):
    if not silent:
        os.write(fd, data)


while True:
    select.select([fd], [], [])
    chunk = os.read(fd, 4096)
    if not chunk:
        break
    with open(record_path, "ab") as f:
        f.write(chunk)
    pending += chunk
    while True:
        if in_text:
            end = pending.find(b"\x1a")
            if end < 0:
                break
            text, pending = pending[:end + 1], pending[end + 1:]
            in_text = False
            if echo:
                send(text[:-1])
            if cms_error:
                send(b"\r\n+CMS ERROR: 500\r\n")
                continue
            message_ref += 1
            reply = b"\r\n+CMGS: %d\r\n" % message_ref
            if balance is not None:
                reply += b"\r\nYOUR BALANCE IS " + balance.encode()
            send(reply + b"\r\n\r\nOK\r\n")
            continue
        end = pending.find(b"\r")
        if end < 0:
            break
        line, pending = pending[:end + 1], pending[end + 1:]
        if echo:
            send(line)
        command = line[:-1].decode("latin-1")
        failed = False
        for head, n in errors.items():
            if command.startswith(head) and n > 0:
                errors[head] = n - 1
                failed = True
        if failed:
            send(b"\r\nERROR\r\n")
        elif command.startswith("AT+CMGS="):
            in_text = True
            if prompt:
                send(b"\r\n> ")
        else:
            send(b"\r\nOK\r\n")
