#!/usr/bin/env python3
"""Runs one scenario on an emulated BBC Model B: MAME's bbcb with the real MOS 1.20 and
BASIC 2, Oxbel's ROM in a sideways socket and the RS423 port joined to a started oxbel's tcp
link. The scenario types at the BBC's keyboard and reads its screen from memory; the verdict
is the exit status (0 passed, 1 failed, 77 skipped for want of the emulator, its ROMs or the
ROM image). A failed scenario leaves its screen text and the server's request log in the
folder given by --keep.

A scenario is a text file of lines:
  # ...          a comment; the first one names the scenario
  > TEXT         type TEXT and RETURN, then wait for BASIC's prompt
  = TEXT         a line of the screen is TEXT (trailing spaces aside)
  ~ TEXT         a line of the screen holds TEXT
  - TEXT         no line of the screen holds TEXT
  ! COMMAND      run a shell command on the host; it must succeed. $VOLUME is the volume
                 tool on the server's volumes, $DRIVE0 drive 0 of the volume OxBoot, $WORK a
                 scratch folder, $TESTS this folder, $SERVER_PID the server's process
  < TEXT         type TEXT and RETURN, and go on at once (a command to interrupt)
  wait SECONDS   let SECONDS of emulated time pass once the typing has ended
  press KEY      press KEY (ESCAPE, ...) for a moment, and wait for the prompt
  break [KEY]    press BREAK, holding KEY (SHIFT, CTRL, O, ...) with it when given, and wait
                 for the prompt
  time NAME      the previous > step is timed: its emulated seconds from the first key, from
                 its first byte on the serial port to the prompt, the rate of the bytes on the
                 serial port and the reads of its status register (the ROM's polls), are
                 printed as "time NAME ..."
Before the first step the BBC is booted to BASIC's prompt; setup lines (! before the first
other step) run before the BBC starts.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))


def skip(reason):
    print("BBC scenario skipped: " + reason, flush=True)
    sys.exit(SKIP)


def lua_string(text):
    return '"' + "".join(c if c.isalnum() or c in " .,:;*/$&!?()[]{}<>=+-_#'@^~|%" else
                         "\\%03d" % ord(c) for c in text) + '"'


def parse_scenario(path):
    setup, steps, title = [], [], None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip():
                continue
            if line.startswith("#"):
                title = title or line[1:].strip()
                continue
            kind, _, arg = line.partition(" ")
            if kind == "!" and not steps:
                setup.append(arg)
            elif kind in (">", "<", "=", "~", "-", "!", "time", "wait", "press"):
                steps.append((kind, arg, number))
            elif kind == "break":
                steps.append((kind, arg.strip(), number))
            else:
                raise SystemExit("%s:%d: not a scenario line: %s" % (path, number, line))
    return title or os.path.basename(path), setup, steps


LUA = r"""
local m = manager.machine
local mem = m.devices[":maincpu"].spaces["program"]
local steps = { %(steps)s }
local screen_file = %(screen)s
local limit = %(limit)f

local function screen()
  local start = mem:read_u8(0x350) + 256 * mem:read_u8(0x351)
  local lines = {}
  for r = 0, 24 do
    local s = {}
    for c = 0, 39 do
      local a = start + r * 40 + c
      if a >= 0x8000 then a = a - 0x400 end
      local b = mem:read_u8(a) & 0x7f
      if b < 32 or b == 127 then b = 32 end
      s[#s + 1] = string.char(b)
    end
    lines[#lines + 1] = (table.concat(s):gsub("%%s+$", ""))
  end
  return lines
end

local function finish(code, why)
  local f = io.open(screen_file, "w")
  if f then
    if why then f:write("-- " .. why .. "\n") end
    for _, l in ipairs(screen()) do f:write(l .. "\n") end
    f:close()
  end
  if why then print("FAILED: " .. why) end
  io.stdout:flush()
  os.exit(code)
end

local function at_prompt()
  if not m.natkeyboard.empty then return false end
  local x, y = mem:read_u8(0x318), mem:read_u8(0x319)
  if x ~= 1 then return false end
  local start = mem:read_u8(0x350) + 256 * mem:read_u8(0x351)
  local a = start + y * 40
  if a >= 0x8000 then a = a - 0x400 end
  return mem:read_u8(a) == 62
end

-- Bytes through the serial port's data register, with the emulated time of the first and last.
-- The emulator runs several times faster than real time, and the server answers in real time:
-- while the ROM polls the port without a byte coming (some 160 ms of emulated time), the
-- emulator is held to real time, so that the ROM's time-out measures the server as a real BBC
-- would, however busy the machine running the tests is.
local port = { n = 0, polls = 0, idle = 0, first = nil, last = nil }
local function count_byte(offset, data, mask)
  local t = m.time:as_double()
  port.idle = 0
  if m.video.throttled then m.video.throttled = false end
  port.n = port.n + 1
  port.first = port.first or t
  port.last = t
  return data
end
local function count_poll(offset, data, mask)
  port.polls = port.polls + 1
  port.idle = port.idle + 1
  if port.idle == 20000 then m.video.throttled = true end
  return data
end
-- Kept in a global: a tap whose handler is collected stops counting.
port_taps = { mem:install_read_tap(0xfe08, 0xfe08, "status", count_poll),
              mem:install_read_tap(0xfe09, 0xfe09, "rx", count_byte),
               mem:install_write_tap(0xfe09, 0xfe09, "tx", count_byte) }

local field = {}
for tag, p in pairs(m.ioport.ports) do
  for name, f in pairs(p.fields) do field[name] = f end
end

local i, state, since, timed = 0, "boot", 0, {}
local press_until, shift_until, held = 0, 0, nil
local function next_step()
  i = i + 1
  since = m.time:as_double()
  state = "start"
end

emu.register_periodic(function()
  local t = m.time:as_double()
  if t > limit then finish(1, "out of time at step " .. i) end
  if state == "boot" then
    if t > 1 and at_prompt() then next_step() end
    return
  end
  if state == "pause" then
    if not m.natkeyboard.empty then since = t end  -- from the end of what was typed
    if t > since + tonumber(steps[i][2]) then next_step() end
    return
  end
  if state == "wait" then
    if t > since + 60 then finish(1, "no prompt after line " .. steps[i][3]) end
    if press_until > 0 and t > press_until then field["BREAK"]:clear_value() press_until = 0 end
    if shift_until > 0 and t > shift_until then field[held]:clear_value() shift_until = 0 end
    if press_until == 0 and shift_until == 0 and t > since + 0.3 and at_prompt() then
      timed = { seconds = t - since, bytes = port.n, polls = port.polls, first = port.first,
                last = port.last, prompt = t }
      next_step()
    end
    return
  end
  local step = steps[i]
  if not step then finish(0) end
  local kind, arg = step[1], step[2]
  if kind == ">" or kind == "<" then
    port.n, port.polls, port.first, port.last = 0, 0, nil, nil
    m.natkeyboard:post(arg .. "\r")
    if kind == ">" then state = "wait" else next_step() end
  elseif kind == "wait" then
    state = "pause"
  elseif kind == "press" then
    held = arg
    if not field[held] then finish(1, "line " .. step[3] .. ": no key " .. arg) end
    field[held]:set_value(1)
    shift_until = t + 0.1
    state = "wait"
  elseif kind == "=" or kind == "~" or kind == "-" then
    local found = false
    for _, l in ipairs(screen()) do
      if (kind == "=" and l == arg) or (kind ~= "=" and l:find(arg, 1, true)) then found = true end
    end
    if kind == "-" and found then finish(1, "line " .. step[3] .. ": the screen shows: " .. arg) end
    if kind ~= "-" and not found then
      finish(1, "line " .. step[3] .. ": the screen does not show: " .. arg)
    end
    next_step()
  elseif kind == "!" then
    local ok = os.execute(arg)
    if not ok then finish(1, "line " .. step[3] .. ": the host command failed: " .. arg) end
    next_step()
  elseif kind == "time" then
    local rate, answer = 0, 0
    if timed.first and timed.last and timed.last > timed.first then
      rate = (timed.bytes - 1) / (timed.last - timed.first)
      answer = timed.prompt - timed.first
    end
    print(string.format("time %%s %%.3f s, answered in %%.3f s, %%d bytes on the serial port at %%.0f bytes/s, %%d status reads",
                        arg, timed.seconds, answer, timed.bytes, rate, timed.polls))
    io.stdout:flush()
    next_step()
  else
    if arg ~= "" then
      held = arg
      if not field[held] then finish(1, "line " .. step[3] .. ": no key " .. arg) end
      field[held]:set_value(1)
      shift_until = t + 0.5
    end
    field["BREAK"]:set_value(1)
    press_until = t + 0.05
    state = "wait"
  end
end)
"""

MAME_CONFIG = """<?xml version="1.0"?>
<mameconfig version="10">
    <system name="bbcb">
        <input>
            <port tag=":rs423:null_modem:RS232_TXBAUD" type="CONFIG" mask="255" defvalue="7" value="9" />
            <port tag=":rs423:null_modem:RS232_RXBAUD" type="CONFIG" mask="255" defvalue="7" value="9" />
            <port tag=":rs423:null_modem:FLOW_CONTROL" type="CONFIG" mask="7" defvalue="0" value="1" />
        </input>
    </system>
</mameconfig>
"""


def find_mos_roms(args):
    folder = os.environ.get("OXBEL_BBC_ROMS") or args.roms or \
        os.path.join(args.source, "..", "shared", "bbc", "roms")
    for name in ("os12.rom", "basic2.rom"):
        if not os.path.isfile(os.path.join(folder, name)):
            skip("the BBC's MOS 1.20 and BASIC 2 ROMs (os12.rom, basic2.rom) are not in %s; "
                 "name their folder in OXBEL_BBC_ROMS" % os.path.normpath(folder))
    return folder


def make_rompath(work, folder):
    # The emulator's ROM folder: links to the MOS and BASIC where they are, and zero-filled
    # stand-ins for the speech and teletext ROMs, which the tests do not use.
    machine = os.path.join(work, "mame-roms", "bbcb")
    os.makedirs(machine)
    for name in ("os12.rom", "basic2.rom"):
        os.symlink(os.path.abspath(os.path.join(folder, name)), os.path.join(machine, name))
    for name, size in (("phroma.bin", 16384), ("saa5050", 960)):
        with open(os.path.join(machine, name), "wb") as f:
            f.write(bytes(size))
    return os.path.dirname(machine)


def make_volumes(work):
    for d in ("volumes/OxBoot/0", "volumes/OxBoot/2", "quicky/_/0", "quicky/_/2"):
        os.makedirs(os.path.join(work, d), exist_ok=True)


def start_server(args, work, log):
    with open(os.path.join(work, "oxbel.cnf"), "w") as f:
        f.write("LinkDevice tcp:127.0.0.1:0\nVolumePath volumes\nQuickyPath quicky\n"
                "DefaultVolume OxBoot\nLogRequests %s\n" % log)
    server = subprocess.Popen([args.oxbel], cwd=work, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=open(os.path.join(work, "server.err"), "w"),
                              text=True)
    deadline = time.monotonic() + 20
    banner = ""
    while time.monotonic() < deadline:
        line = server.stdout.readline()
        if not line:
            break
        banner += line
        found = re.search(r"tcp:127\.0\.0\.1:(\d+)", line)
        if found:
            return server, int(found.group(1))
    server.kill()
    raise SystemExit("oxbel did not start: " + banner)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--oxbel", required=True)
    parser.add_argument("--volume-tool", required=True)
    parser.add_argument("--rom", required=True)
    parser.add_argument("--source", default=os.path.join(HERE, "..", ".."))
    parser.add_argument("--roms", help="folder of os12.rom and basic2.rom")
    parser.add_argument("--mame", default=shutil.which("mame") or "/usr/games/mame")
    parser.add_argument("--keep", help="folder for the screen and request log of a failure")
    parser.add_argument("--seconds", type=float, default=120, help="emulated time allowed")
    args = parser.parse_args()
    for path in ("oxbel", "volume_tool", "rom", "scenario"):
        setattr(args, path, os.path.abspath(getattr(args, path)))

    if not os.access(args.mame, os.X_OK):
        skip("mame is not installed (sudo apt-get install mame)")
    if not os.path.isfile(args.rom):
        skip("the ROM image %s was not built (64tass is needed: sudo apt-get install 64tass)" % args.rom)
    folder = find_mos_roms(args)
    title, setup, steps = parse_scenario(args.scenario)
    name = os.path.splitext(os.path.basename(args.scenario))[0]

    work = tempfile.mkdtemp(prefix="oxbel-bbc-")
    servers = []
    try:
        rompath = make_rompath(work, folder)
        log = os.path.join(work, "requests.log")
        env = dict(os.environ, WORK=work, TESTS=HERE,
                   DRIVE0=os.path.join(work, "volumes", "OxBoot", "0"),
                   VOLUME="%s --volumes %s --quicky %s" % (
                       args.volume_tool, os.path.join(work, "volumes"), os.path.join(work, "quicky")))
        make_volumes(work)
        for command in setup:
            if subprocess.run(command, shell=True, cwd=work, env=env).returncode != 0:
                raise SystemExit("setup command failed: " + command)
        server, port = start_server(args, work, log)
        servers.append(server)
        env["SERVER_PID"] = str(server.pid)
        cfg = os.path.join(work, "mame-cfg")
        os.makedirs(cfg)
        with open(os.path.join(cfg, "bbcb.cfg"), "w") as f:
            f.write(MAME_CONFIG)
        screen = os.path.join(work, "screen.txt")
        lua_steps = ", ".join("{%s, %s, %d}" % (lua_string(k), lua_string(a), n) for k, a, n in steps)
        with open(os.path.join(work, "scenario.lua"), "w") as f:
            f.write(LUA % {"steps": lua_steps, "screen": lua_string(screen), "limit": args.seconds})
        command = [args.mame, "bbcb", "-rompath", rompath, "-noreadconfig", "-cfg_directory", cfg,
                   "-nvram_directory", os.path.join(work, "mame-nvram"), "-fdc", "",
                   "-video", "none", "-sound", "none", "-nothrottle", "-skip_gameinfo",
                   "-seconds_to_run", str(int(args.seconds) + 10), "-rom1", os.path.abspath(args.rom),
                   "-rs423", "null_modem", "-bitb", "socket.127.0.0.1:%d" % port,
                   "-autoboot_script", os.path.join(work, "scenario.lua")]
        started = time.monotonic()
        run = subprocess.run(command, cwd=work, env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=args.seconds * 2 + 60)
        wall = time.monotonic() - started
        server.send_signal(signal.SIGTERM)  # ends the server as a key would
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        for line in run.stdout.splitlines():
            if line.startswith("time ") or line.startswith("FAILED"):
                print(line)
        passed = run.returncode == 0 and os.path.exists(screen) and not run.stdout.count("FAILED")
        print("%s: %s (%.1f s)" % (title, "passed" if passed else "FAILED", wall), flush=True)
        if passed:
            return 0
        if not os.path.exists(screen):
            print("the emulator ended with status %d:" % run.returncode)
            print(run.stdout[-2000:] + run.stderr[-2000:])
        if args.keep:
            keep = os.path.join(args.keep, name)
            shutil.rmtree(keep, ignore_errors=True)
            os.makedirs(keep)
            for kept in (screen, log, os.path.join(work, "server.err")):
                if os.path.exists(kept):
                    shutil.copy(kept, keep)
            print("screen and request log kept in " + keep)
        if os.path.exists(screen):
            print(open(screen).read())
        return 1
    finally:
        for server in servers:
            if server.poll() is None:
                server.kill()
                server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
