#!/usr/bin/env python3
"""The signed release, with a throwaway test CA and code-signing certificate
made here by openssl.

    scripts/steps/signing_test.py [unittest arguments: Class, Class.test, -k PATTERN, -f]

Each test class is one behaviour:

  SignedRelease   scripts/release signs both exes, once with a PKCS#12 file
                  and the password in the environment, once with a key, a
                  certificate chain and a password file over an earlier
                  release: the same bytes; osslsigncode verify passes against
                  the test CA, fails against another CA and once one byte
                  changed; without the signature each exe is the one a
                  release without a key makes; the zips and SHA256SUMS hold
                  the signed exes;
                  SIGN_PASSWORD reaches no program the release runs (each is a
                  recorder first on PATH and on RELEASE_PATH), and those of
                  the release's own environment (cmake, openssl,
                  osslsigncode, zip ...) see nothing of the caller's
  TimeStamp       with a local RFC 3161 server (openssl ts behind
                  http.server) the signature is time-stamped and still
                  verifies once the certificate has expired, as one without a
                  time stamp does not
  Refusals        a key or password file inside the repository (also through
                  a link to the checkout), a missing key file, a wrong
                  password, an expired certificate and a time-stamp server
                  that does not answer each stop the release with their own
                  message and leave the earlier release there as it was;
                  --dist refuses a folder holding anything but an earlier
                  release, leaving it as it was
  ReleaseCheck    scripts/steps/release_check refuses a WORK_DIR of other
                  files untouched, copies only the files git tracks (not a key
                  beside them) and keeps SIGN_PASSWORD from git and tar
  SignedGui       the window program's GUI tests pass against the signed
                  64-bit exe under the host's Wine (all but the long-run
                  cases, which take most of the suite's time and read nothing
                  from the file that the others do not)

No release run may show the password, leave a file in its temporary folder
or its build folders, or leave anything beside its release folder. Each
release builds in fresh folders of its own, its compiles through a ccache of
this run's own, named to the release by RELEASE_PATH (only the first release
compiles); the GUI tests use the GUI test
program of build/win64 (built when missing) in a Wine prefix of their own. The
work folder is /tmp/update-signing-test.*, removed at the end.
"""

import functools
import hashlib
import os
import random
import re
import secrets
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
from dataclasses import dataclass
from http.server import BaseHTTPRequestHandler, HTTPServer
from pathlib import Path

ROOT = Path(os.path.abspath(__file__)).parents[2]
ARCHES = ("win32", "win64")
BASH = shutil.which("bash") or "/bin/bash"
# A week from now both certificates have expired.
LATER = int(time.time()) + 7 * 86400
# Each program a release may run by name (not bash, which starts them).
SPIED = ("dirname realpath ls rm rmdir mkdir mktemp chmod cp cat grep sed awk cut find nproc id "
         "dpkg-query apt-get sudo git tar cmake openssl osslsigncode zip touch sha256sum file").split()

work: Path = None  # made by setUpModule
pki: Path = None
password = f"ein 'Pass' $wort; {random.randrange(10**9)}"


def note(text):
    print(f"signing: {text}", file=sys.stderr, flush=True)


def tail(text, lines=20):
    return "\n".join(text.splitlines()[-lines:])


def failures(text):
    """What GoogleTest said of each failed test: from its failure's first line
    to that test's end, at most 60 lines each."""
    out, keep = [], 0
    for line in text.splitlines():
        if re.search(r"Failure$|: error: |^unknown file: ", line):
            keep = 60
        if keep:
            out.append(line)
            keep -= 1
            if line.startswith("[  FAILED  ]"):
                keep = 0
    return "\n".join(out)


def grep(pattern, text):
    """The lines of text that pattern matches, one string."""
    return "\n".join(line for line in text.splitlines() if re.search(pattern, line))


def run(args, cwd=ROOT, env=None):
    """args run with their output and errors together as text."""
    env = dict(os.environ if env is None else env, PWD=str(cwd))
    done = subprocess.run([str(a) for a in args], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    done.output = done.stdout.decode("utf-8", "replace")
    return done


def environment(**settings):
    """This process's environment without its own SIGN_ settings, then settings."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("SIGN_")}
    env.update({k: str(v) for k, v in settings.items()})
    return env


def openssl(*args):
    done = run(["openssl", *args])
    if done.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(map(str, args))}: {tail(done.output)}")


def make_pki():
    """The test CA, a code-signing certificate from it (valid for a day), an
    expired one, a time-stamping one, and another CA that trusts none."""
    (pki / "password").write_text(password + "\n")
    (pki / "wrong").write_text("not the password\n")

    def ca(name):
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", pki / f"{name}.key",
                "-out", pki / f"{name}.pem", "-days", "3", "-subj", f"/CN=update test {name}",
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def cert(name, days, usage):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", pki / f"{name}.key",
                "-out", pki / f"{name}.csr", "-subj", f"/CN=update test {name}")
        (pki / f"{name}.ext").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                         f"extendedKeyUsage=critical,{usage}\n")
        openssl("x509", "-req", "-in", pki / f"{name}.csr", "-CA", pki / "ca.pem", "-CAkey", pki / "ca.key",
                "-set_serial", f"0x{secrets.token_hex(8)}", "-days", str(days),
                "-extfile", pki / f"{name}.ext", "-out", pki / f"{name}.pem")

    def pkcs12(name):  # the certificate, its key and the CA, under the password
        openssl("pkcs12", "-export", "-in", pki / f"{name}.pem", "-inkey", pki / f"{name}.key",
                "-certfile", pki / "ca.pem", "-passout", f"file:{pki / 'password'}", "-out", pki / f"{name}.p12")

    ca("ca")
    ca("other")
    cert("signer", 1, "codeSigning")
    pkcs12("signer")
    cert("expired", -1, "codeSigning")
    pkcs12("expired")
    cert("tsa", 2, "timeStamping")
    openssl("pkey", "-in", pki / "signer.key", "-aes256", "-passout", f"file:{pki / 'password'}",
            "-out", pki / "signer-key.pem")
    (pki / "signer-chain.pem").write_bytes((pki / "signer.pem").read_bytes() + (pki / "ca.pem").read_bytes())


COMPILERS = [f"{target}-{tool}-posix" for target in ("i686-w64-mingw32", "x86_64-w64-mingw32")
             for tool in ("gcc", "g++")]


def cache_compiles():
    """The releases here build the same sources five times, each in fresh
    folders: the compilers run through ccache with a cache of this run's own,
    so only the first release compiles. The release's environment is its own,
    so each compiler's stand-in, in the folder that RELEASE_PATH names, sets
    ccache's settings itself. A hit gives the bytes the compiler gave;
    scripts/steps/release_check, which is about the build, compiles without
    it."""
    ccache = shutil.which("ccache")
    if ccache is None:
        note("no ccache (scripts/setup installs it): every release compiles")
        return
    settings = {"CCACHE_DIR": str(work / "ccache"), "CCACHE_BASEDIR": str(ROOT), "CCACHE_NOHASHDIR": "1"}
    exports = " ".join(f"{k}={shlex.quote(v)}" for k, v in settings.items())
    masks = work / "ccache-bin"
    masks.mkdir()
    for compiler in COMPILERS:
        real = shutil.which(compiler)
        if real is None:
            continue
        mask = masks / compiler
        mask.write_text(f'#!/bin/sh\nexport {exports}\nexec {shlex.quote(ccache)} {shlex.quote(real)} "$@"\n')
        mask.chmod(0o755)
    os.environ["RELEASE_PATH"] = str(masks)

    def tell():
        stats = dict(line.split("\t", 1) for line in
                     run([ccache, "--print-stats"], env=dict(os.environ, **settings)).output.splitlines()
                     if "\t" in line)
        hits = sum(int(stats.get(k, 0)) for k in ("direct_cache_hit", "preprocessed_cache_hit"))
        note(f"ccache: {hits} compiles taken from the cache, {stats.get('cache_miss', '?')} compiled")
    unittest.addModuleCleanup(tell)


def setUpModule():
    global work, pki
    work = Path(tempfile.mkdtemp(prefix="update-signing-test.", dir="/tmp"))
    unittest.addModuleCleanup(shutil.rmtree, work, ignore_errors=True)
    pki = work / "pki"
    pki.mkdir()
    make_pki()
    note(f"test CA and certificates made in {pki}")
    cache_compiles()


# Recorders of the programs run and their environments.

# What the release's own environment holds, and PWD, which a recorder's sh sets.
RELEASE_ENVIRONMENT = {"PATH", "LANG", "LC_ALL", "TZ", "HOME", "SOURCE_DATE_EPOCH", "PWD"}


def make_spy(name):
    """A folder of recorders: each program of SPIED there first writes its
    name to the folder's file calls, followed by the names of the variables in
    its environment, then runs the real program."""
    spy = work / name
    spy.mkdir()
    names = (f"{shlex.quote(shutil.which('env'))} | "
             f"{shlex.quote(shutil.which('sed'))} -n 's/^\\([A-Za-z_][A-Za-z0-9_]*\\)=.*/\\1/p'")
    for program in SPIED:
        real = shutil.which(program)
        if real is None:
            continue
        recorder = spy / program
        recorder.write_text(f'#!/bin/sh\necho {program} $({names}) >>{shlex.quote(str(spy / "calls"))}\n'
                            f'exec {shlex.quote(real)} "$@"\n')
        recorder.chmod(0o755)
    return spy


def calls(*spies):
    """(program, the names in its environment) for each program the recorders
    in spies saw run."""
    seen = []
    for spy in spies:
        path = spy / "calls"
        for line in path.read_text().splitlines() if path.exists() else []:
            program, *names = line.split()
            seen.append((program, set(names)))
    return seen


# Folders.

def earlier_release(folder):
    """A release of an older version in folder."""
    files = {"LUEMINUT.txt": b"old\r\n", "win32/update.exe": b"MZ 32\n", "win64/update.exe": b"MZ 64\n",
             "update-0.9.0.0-win32.zip": b"PK 32\n", "update-0.9.0.0-win64.zip": b"PK 64\n"}
    for name, data in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    (folder / "SHA256SUMS").write_text(
        "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files.items()))


def snapshot(folder):
    """Every name under folder with its type, link target and checksum."""
    entries = [("d", ".", "")] if folder.is_dir() and not folder.is_symlink() else []
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = Path(parent, name)
            rel = str(path.relative_to(folder))
            if path.is_symlink():
                entries.append(("l", rel, os.readlink(path)))
            elif path.is_dir():
                entries.append(("d", rel, ""))
            elif path.is_file():
                entries.append(("f", rel, hashlib.sha256(path.read_bytes()).hexdigest()))
            else:
                entries.append(("?", rel, ""))
    return sorted(entries)


def snapshot_change(before, after):
    gone = sorted(set(before) - set(after))
    new = sorted(set(after) - set(before))
    return f"gone: {gone}, new: {new}"


# Releases.

@dataclass
class Release:
    name: str
    returncode: int
    log: str
    dist: Path
    tmp: Path


def release(name, *options, cwd=ROOT, path=None, **settings):
    """scripts/release into work/name with its own temporary folder, run from
    the checkout cwd, with path as PATH when given and settings in the
    environment (besides this one's, less its SIGN_ settings)."""
    dist, tmp = work / name, work / f"tmp-{name}"
    tmp.mkdir()
    env = environment(TMPDIR=tmp, **settings)
    if path:
        env["PATH"] = path
    done = run([BASH, "scripts/release", "--dist", dist, *options], cwd=cwd, env=env)
    (work / f"{name}.log").write_text(done.output)
    return Release(name, done.returncode, done.output, dist, tmp)


def verify(file, *options):
    return run(["osslsigncode", "verify", *options, "-in", file])


# The releases that several tests look at, each made once when first asked for.

@functools.lru_cache(maxsize=None)
def unsigned_release():
    """Without a key, into a new folder."""
    return release("unsigned")


@functools.lru_cache(maxsize=None)
def pkcs12_release():
    """Signed with a PKCS#12 file and the password in the environment, with
    recorders first on PATH and others first on RELEASE_PATH (the release's
    own environment)."""
    spy, own = make_spy("spy-release"), make_spy("spy-release-own")
    tools = ":".join(filter(None, (str(own), os.environ.get("RELEASE_PATH"))))
    made = release("pkcs12", path=f"{spy}:{os.environ['PATH']}", RELEASE_PATH=tools,
                   SIGN_PKCS12=pki / "signer.p12", SIGN_PASSWORD=password, SIGN_URL="https://example.org/visakone")
    return made, spy, own


@functools.lru_cache(maxsize=None)
def pem_release():
    """Signed with a key, a certificate chain and a password file, over an
    earlier release whose files (an older version's zips among them) must
    all go."""
    (work / "pem").mkdir()
    earlier_release(work / "pem")
    return release("pem", "--key", pki / "signer-key.pem", "--cert", pki / "signer-chain.pem",
                   "--password-file", pki / "password", "--url", "https://example.org/visakone")


class TimeStampHandler(BaseHTTPRequestHandler):
    """An RFC 3161 time-stamp server: openssl ts answers each query posted."""
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reply = self.server.stamp(query)
        if reply is None:
            self.send_error(500, "openssl ts made no reply")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, format, *args):
        self.server.log(format % args)


class TimeStampServer(HTTPServer):
    def __init__(self):
        super().__init__(("127.0.0.1", 0), TimeStampHandler)
        self.queries = 0
        self.log_file = pki / "tsa.log"
        (pki / "tsa.cnf").write_text(
            f"[ tsa ]\ndefault_tsa = test_tsa\n[ test_tsa ]\nserial = {pki / 'tsa-serial'}\n"
            "signer_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256, sha384, sha512\n"
            "ess_cert_id_alg = sha256\n")
        self.url = f"http://127.0.0.1:{self.server_port}/"
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def log(self, text):
        with open(self.log_file, "a") as log:
            log.write(text.rstrip("\n") + "\n")

    def stamp(self, query):
        self.queries += 1
        query_file, reply_file = pki / f"query{self.queries}.tsq", pki / f"reply{self.queries}.tsr"
        query_file.write_bytes(query)
        done = run(["openssl", "ts", "-reply", "-config", pki / "tsa.cnf", "-queryfile", query_file,
                    "-signer", pki / "tsa.pem", "-inkey", pki / "tsa.key", "-chain", pki / "ca.pem",
                    "-out", reply_file])
        self.log(done.output)
        return reply_file.read_bytes() if done.returncode == 0 and reply_file.exists() else None

    def log_text(self):
        return self.log_file.read_text() if self.log_file.exists() else ""


@functools.lru_cache(maxsize=None)
def time_stamp_server():
    server = TimeStampServer()
    unittest.addModuleCleanup(server.server_close)
    unittest.addModuleCleanup(server.shutdown)
    return server


@functools.lru_cache(maxsize=None)
def stamped_release():
    """Time-stamped by the local server, into an empty folder (which is taken)."""
    server = time_stamp_server()
    (work / "stamped").mkdir()
    return release("stamped", "--pkcs12", pki / "signer.p12", "--password-file", pki / "password",
                   "--timestamp", server.url), server


class ReleaseTest(unittest.TestCase):
    longMessage = False  # each message says what was seen

    def assertReleased(self, made, what):
        self.assertEqual(made.returncode, 0, f"{what}: exit {made.returncode}:\n{tail(made.log)}")

    def assertKeptSecret(self, made):
        """What every run must keep: no password in its output or its
        release, nothing left in its temporary folder, its build folders or
        beside its release folder."""
        self.assertNotIn(password, made.log, f"{made.name}: the password is in the output")
        for builds in re.findall(r"^release: building in (.*)$", made.log, re.M):
            self.assertFalse(Path(builds).exists(), f"{made.name}: its build folders are left: {builds}")
        beside = sorted(p.name for p in made.dist.parent.glob(f".{made.dist.name}.*"))
        self.assertEqual(beside, [], f"{made.name}: left beside its release folder: {' '.join(beside)}")
        if made.dist.is_dir():
            for parent, _, files in os.walk(made.dist):
                for name in files:
                    path = Path(parent, name)
                    if path.is_file() and not path.is_symlink():
                        self.assertNotIn(password.encode(), path.read_bytes(),
                                         f"{made.name}: the password is in the release, in {path}")
        left = sorted(os.listdir(made.tmp))
        self.assertEqual(left, [], f"{made.name}: left in its temporary folder: {' '.join(left)}")

    def assertNoPasswordSeen(self, spies, *programs):
        """No recorder in spies saw SIGN_PASSWORD, and each of programs ran
        (else the recorders saw nothing)."""
        seen = calls(*spies)
        ran = sorted({program for program, _ in seen})
        had = sorted({program for program, names in seen if "SIGN_PASSWORD" in names})
        self.assertEqual(had, [], f"SIGN_PASSWORD in the environment of: {' '.join(had)}")
        for program in programs:
            self.assertIn(program, ran, f"{program} never ran: the recorders saw {ran}")
        note(f"SIGN_PASSWORD in the environment of none of the {len(seen)} programs run ({' '.join(ran)})")

    def signed(self):
        """The release signed with the PKCS#12 file, which must have been made."""
        made = pkcs12_release()[0]
        self.assertReleased(made, "release with a PKCS#12 file")
        return made.dist


class SignedRelease(ReleaseTest):
    def test_password_reaches_no_program(self):
        made, spy, own = pkcs12_release()
        self.assertReleased(made, "release with a PKCS#12 file")
        self.assertNoPasswordSeen((spy, own), "dirname", "dpkg-query", "cmake", "openssl", "osslsigncode")

    def test_release_tools_see_only_the_release_environment(self):
        # This test's environment (TMPDIR, SIGN_ ..., whatever the machine
        # has) was the release's; its tools must see none of it.
        made, spy, own = pkcs12_release()
        self.assertReleased(made, "release with a PKCS#12 file")
        seen = calls(own)
        ran = {program for program, _ in seen}
        for program in ("cmake", "openssl", "osslsigncode", "sed", "zip", "sha256sum"):
            self.assertIn(program, ran, f"{program} never ran in the release's environment: it ran {sorted(ran)}")
        leaked = sorted({f"{program}: {name}" for program, names in seen for name in names - RELEASE_ENVIRONMENT})
        self.assertEqual(leaked, [], f"variables beyond the release's own reached its tools: {' '.join(leaked[:30])}")
        caller = {name for _, names in calls(spy) for name in names}
        self.assertIn("TMPDIR", caller, "the caller's environment, as the recorders on PATH saw it, lacks TMPDIR")
        note(f"the release's {len(seen)} tool runs ({' '.join(sorted(ran))}) saw only "
             f"{' '.join(sorted(set().union(*(names for _, names in seen))))}")

    def test_runs_keep_the_password_and_no_temporary_file(self):
        for made in (pkcs12_release()[0], pem_release()):
            with self.subTest(made.name):
                self.assertKeptSecret(made)

    def test_both_key_forms_give_the_same_bytes(self):
        pkcs12 = self.signed()
        pem = pem_release()
        self.assertReleased(pem, "release with a key and a certificate")
        log = pkcs12_release()[0].log
        self.assertIn('release: signing as "Visakone update" without a time stamp', log,
                      f"no word of signing without a time stamp: {grep('^release:', log)!r}")
        sums = [(d / "SHA256SUMS").read_text() if (d / "SHA256SUMS").exists() else "" for d in (pkcs12, pem.dist)]
        self.assertEqual(snapshot(pkcs12), snapshot(pem.dist),
                         f"the two signed releases differ: "
                         f"{snapshot_change(snapshot(pkcs12), snapshot(pem.dist))}\n{sums[0]}\n{sums[1]}")
        note(f"both signed releases have the same bytes:\n{sums[0]}")

    def test_sha256sums_match(self):
        done = run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=self.signed())
        self.assertEqual(done.returncode, 0, f"SHA256SUMS does not match:\n{done.output}")

    def test_signature_verifies_against_the_test_ca_only(self):
        dist = self.signed()
        for arch in ARCHES:
            with self.subTest(arch):
                exe = dist / arch / "update.exe"
                done = verify(exe, "-CAfile", pki / "ca.pem")
                self.assertEqual(done.returncode, 0, f"{arch}: osslsigncode verify against the test CA:\n{done.output}")
                for line in (r"Message digest algorithm *: SHA256", r"Text description: Visakone update",
                             r"URL description: https://example.org/visakone"):
                    self.assertRegex(done.output, line, f"{arch}: verify says no {line!r}")
                done = verify(exe, "-CAfile", pki / "other.pem")
                self.assertNotEqual(done.returncode, 0,
                                    f"{arch}: verified against a CA that did not issue the certificate")

    def test_unsigned_is_the_build_and_the_zip_holds_the_signed_exe(self):
        dist = self.signed()
        plain = unsigned_release()
        self.assertReleased(plain, "release without a key")
        self.assertKeptSecret(plain)
        for arch in ARCHES:
            with self.subTest(arch):
                exe = dist / arch / "update.exe"
                unsigned = work / f"{arch}-unsigned.exe"
                done = run(["osslsigncode", "remove-signature", "-in", exe, "-out", unsigned])
                self.assertEqual(done.returncode, 0, f"{arch}: remove-signature:\n{done.output}")
                self.assertTrue(unsigned.read_bytes() == (plain.dist / arch / "update.exe").read_bytes(),
                                f"{arch}: without its signature the exe is not the one a release without a key makes")
                zips = sorted(dist.glob(f"update-*-{arch}.zip"))
                self.assertEqual(len(zips), 1, f"{arch}: not one zip but {[z.name for z in zips]}")
                with zipfile.ZipFile(zips[0]) as archive:
                    self.assertTrue(archive.read("update.exe") == exe.read_bytes(),
                                    f"{arch}: the zip does not hold the signed exe")

    def test_one_changed_byte_fails_verification(self):
        dist = self.signed()
        for arch in ARCHES:
            with self.subTest(arch):
                changed = work / f"{arch}-changed.exe"
                data = bytearray((dist / arch / "update.exe").read_bytes())
                data[4096] ^= 0xFF  # far into the code
                changed.write_bytes(data)
                done = verify(changed, "-CAfile", pki / "ca.pem")
                self.assertNotEqual(done.returncode, 0, f"{arch}: verify passes after one byte changed")
                self.assertIn("MISMATCH", done.output, f"{arch}: verify failed, but not for the digest:\n{done.output}")
                seen = grep(r"MISMATCH|verification: failed|^Failed", done.output)
                note(f"{arch}, one byte changed, osslsigncode verify says:\n    " + seen.replace("\n", "\n    "))


class TimeStamp(ReleaseTest):
    def stamped(self):
        try:
            made, server = stamped_release()
        except OSError as error:
            self.fail(f"the local time-stamp server did not start: {error}")
        self.assertReleased(made, "release with a time stamp")
        return made, server

    def test_signature_is_time_stamped(self):
        made, server = self.stamped()
        self.assertKeptSecret(made)
        self.assertIn(f'release: signing as "Visakone update", time-stamped by {server.url}', made.log,
                      f"no word of the time stamp: {grep('^release:', made.log)!r}")
        done = verify(made.dist / "win32" / "update.exe", "-CAfile", pki / "ca.pem", "-TSA-CAfile", pki / "ca.pem")
        self.assertEqual(done.returncode, 0, f"no verified time stamp:\n{done.output}\n{server.log_text()}")
        self.assertIn("Timestamp Server Signature verification: ok", done.output,
                      f"no verified time stamp:\n{done.output}\n{server.log_text()}")
        self.assertGreater(server.queries, 0, "the time-stamp server was never asked")
        note(f"time-stamped by {server.url}")

    def test_only_the_stamped_signature_outlives_the_certificate(self):
        with self.subTest("time-stamped"):
            made, _ = self.stamped()
            done = verify(made.dist / "win32" / "update.exe", "-CAfile", pki / "ca.pem",
                          "-TSA-CAfile", pki / "ca.pem", "-time", LATER)
            self.assertEqual(done.returncode, 0, "the time-stamped signature does not verify once the certificate "
                             f"has expired:\n{done.output}")
        with self.subTest("without a time stamp"):
            done = verify(self.signed() / "win32" / "update.exe", "-CAfile", pki / "ca.pem", "-time", LATER)
            self.assertNotEqual(done.returncode, 0,
                                "a signature without a time stamp verifies after its certificate expired")
            self.assertIn("certificate has expired", done.output, "a signature without a time stamp fails, "
                          f"but not for the expired certificate:\n{done.output}")


class Refusals(ReleaseTest):
    def assertRefused(self, made, message, what):
        self.assertNotEqual(made.returncode, 0, f"{what}: the release succeeded")
        seen = grep(f"^release: .*{message}", made.log)
        if not seen:
            self.fail(f"{what}: no message matching {message!r}:\n{tail(made.log, 5)}")
        note(f"{what}: {seen}")

    def test_bad_key_or_password_stops_the_release(self):
        link = work / "link"
        link.symlink_to(ROOT)
        password_file = ("--password-file", pki / "password")
        cases = [  # what, message, checkout, options
            ("key in the repository", "outside the repository", ROOT,
             ("--pkcs12", ROOT / "build/signer.p12", *password_file)),
            ("key in the repository, reached through a link", "outside the repository", link,
             ("--pkcs12", link / "build/signer.p12", *password_file)),
            ("password file in the repository, run through a link", "outside the repository", link,
             ("--pkcs12", pki / "signer.p12", "--password-file", ROOT / "build/password")),
            ("missing key file", "does not exist", ROOT, ("--pkcs12", pki / "none.p12", *password_file)),
            ("wrong password", "password does not open", ROOT,
             ("--pkcs12", pki / "signer.p12", "--password-file", pki / "wrong")),
            ("wrong password for a key", "password does not open", ROOT,
             ("--key", pki / "signer-key.pem", "--cert", pki / "signer-chain.pem", "--password-file", pki / "wrong")),
            ("expired certificate", "certificate .*expired on", ROOT,
             ("--pkcs12", pki / "expired.p12", *password_file)),
            ("time-stamp server not answering", r"signing .* failed \(time stamp from http://127\.0\.0\.1:9/\)", ROOT,
             ("--pkcs12", pki / "signer.p12", *password_file, "--timestamp", "http://127.0.0.1:9/")),
        ]
        for n, (what, message, checkout, options) in enumerate(cases, 1):
            with self.subTest(what):
                name = f"failed{n}"
                (work / name).mkdir()
                earlier_release(work / name)
                before = snapshot(work / name)
                made = release(name, *options, cwd=checkout)
                self.assertKeptSecret(made)
                self.assertRefused(made, message, what)
                self.assertEqual(snapshot(made.dist), before, f"{what}: the earlier release was changed: "
                                 f"{snapshot_change(before, snapshot(made.dist))}")

    def test_dist_holding_more_than_a_release_is_refused_untouched(self):
        elsewhere = work / "elsewhere"
        elsewhere.mkdir()
        earlier_release(elsewhere)

        def link_win64(folder):
            shutil.rmtree(folder / "win64")
            (folder / "win64").symlink_to(elsewhere / "win64")

        def append_changed(folder):
            with open(folder / "LUEMINUT.txt", "a") as file:
                file.write("changed\n")

        def other_sums(folder):
            for entry in folder.iterdir():
                shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
            (folder / "data.bin").write_text("data\n")
            digest = hashlib.sha256((folder / "data.bin").read_bytes()).hexdigest()
            (folder / "SHA256SUMS").write_text(f"{digest}  data.bin\n")

        cases = [  # what, the name the message gives, how the earlier release is changed
            ("a file beside a release", "notes.txt", lambda f: (f / "notes.txt").write_text("mine\n")),
            ("a zip its SHA256SUMS does not list", "update-0.8.0.0-win32.zip",
             lambda f: shutil.copy(f / "update-0.9.0.0-win32.zip", f / "update-0.8.0.0-win32.zip")),
            ("a release file changed since", "LUEMINUT.txt", append_changed),
            ("a link in place of a folder", "win64", link_win64),
            ("a SHA256SUMS of other files", "data.bin", other_sums),
        ]
        for n, (what, name, change) in enumerate(cases, 1):
            with self.subTest(what):
                folder = work / f"kept{n}"
                folder.mkdir()
                earlier_release(folder)
                change(folder)
                before, linked = snapshot(folder), snapshot(elsewhere)
                made = release(folder.name)
                self.assertKeptSecret(made)
                self.assertNotEqual(made.returncode, 0, f"--dist, {what}: the release succeeded")
                self.assertEqual(snapshot(folder), before, f"--dist, {what}: the folder was changed: "
                                 f"{snapshot_change(before, snapshot(folder))}")
                self.assertEqual(snapshot(elsewhere), linked, f"--dist, {what}: the folder a link leads to was changed")
                self.assertRefused(made, f"{re.escape(str(folder))}.*{re.escape(name)}", f"--dist, {what}")


class ReleaseCheck(ReleaseTest):
    """scripts/steps/release_check in a small repository of these scripts, the
    test key beside them untracked and SIGN_PASSWORD in the environment."""

    @classmethod
    def setUpClass(cls):
        cls.repo = work / "repo"
        cls.repo.mkdir()
        shutil.copytree(ROOT / "scripts", cls.repo / "scripts", symlinks=True)
        for args in (["init", "-q"], ["add", "scripts"]):
            done = run(["git", "-C", cls.repo, *args])
            if done.returncode != 0:
                raise RuntimeError(f"release_check: could not make its repository: git {args}: {done.output}")
        shutil.copy(pki / "signer.p12", cls.repo)

    def release_check(self, folder, path=None):
        env = environment(SIGN_PKCS12=self.repo / "signer.p12", SIGN_PASSWORD=password, SOURCE_DATE_EPOCH=1)
        if path:
            env["PATH"] = path
        return run([BASH, self.repo / "scripts/steps/release_check", folder], env=env)

    def test_work_dir_of_other_files_is_refused_untouched(self):
        kept = work / "check-kept"
        (kept / "here").mkdir(parents=True)
        (kept / "notes.txt").write_text("mine\n")
        (kept / "here" / "notes.txt").write_text("mine\n")
        before = snapshot(kept)
        done = self.release_check(kept)
        self.assertNotEqual(done.returncode, 0, "release_check into a folder of other files succeeded")
        self.assertEqual(snapshot(kept), before, "release_check: a WORK_DIR of other files was changed: "
                         f"{snapshot_change(before, snapshot(kept))}")
        seen = grep(r"^release_check: .*notes\.txt", done.output)
        if not seen:
            self.fail(f"release_check: no message naming the file in WORK_DIR:\n{tail(done.output, 5)}")
        note(f"release_check into a folder of other files: refused, untouched: {seen}")

    def test_copies_tracked_files_only_and_keeps_the_password(self):
        spy = make_spy("spy-check")
        done = self.release_check(work / "check", path=f"{spy}:{os.environ['PATH']}")
        copy = work / "check/second/copy/of/update"
        self.assertRegex(done.output, r"(?m)^release: .*outside the repository",
                         f"release_check: the release in its repository did not refuse the key there:\n"
                         f"{tail(done.output, 5)}")
        self.assertNotEqual(done.returncode, 0, "release_check succeeded though its release refused the key")
        self.assertTrue((copy / "scripts/release").is_file(), f"release_check: no copy of the tracked files in {copy}")
        self.assertFalse((copy / "signer.p12").exists(), f"release_check: the untracked key was copied to {copy}")
        self.assertNoPasswordSeen((spy,), "git", "tar")


class SignedGui(ReleaseTest):
    """The GUI tests against the signed 64-bit exe: their program with the
    signed exe beside it, in a build folder of their own, with a Wine prefix
    of its own (made by the run), so that the host's GUI tests may run
    meanwhile."""

    def test_gui_tests_pass_against_the_signed_exe(self):
        dist = self.signed()
        done = run(["cmake", "--build", "build/win64", "--target", "update_gui_tests"])
        self.assertEqual(done.returncode, 0, f"building the GUI tests:\n{tail(done.output)}")
        gui = work / "gui"
        tests = gui / "tests/gui"
        tests.mkdir(parents=True)
        built = ROOT / "build/win64/tests/gui"
        for file in [built / "update_gui_tests.exe", *built.glob("*.dll")]:
            shutil.copy(file, tests)
        shutil.copy(dist / "win64/update.exe", tests / "update.exe")
        done = run([BASH, "scripts/wine_tests", "host", "gui", gui, "--gtest_filter=-Input/LongRun.*"])
        (work / "gui.log").write_text(done.output)
        self.assertEqual(done.returncode, 0, f"GUI tests against the signed 64-bit exe: exit {done.returncode}:\n"
                         f"{failures(done.output)}\n...\n{tail(done.output, 40)}")
        note(grep(r"^\[==========\] .* ran|^\[  PASSED  \]", done.output))


def load_tests(loader, tests, pattern):
    """The classes in the order above, not by name."""
    suite = unittest.TestSuite()
    for case in (SignedRelease, TimeStamp, Refusals, ReleaseCheck, SignedGui):
        suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


if __name__ == "__main__":
    os.chdir(ROOT)
    unittest.main(verbosity=2)
