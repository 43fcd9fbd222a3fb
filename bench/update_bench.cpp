// Update runs against plain copies of the same files, timed with
// std::chrono. Builds natively and for Windows (no Google Benchmark).
//
//   update_bench files [count] [reps]  RunUpdate of `count` small question
//       files beside a durable copy loop (per file: read, write a temporary
//       file, flush it to disk, rename), natively also the same loop with a
//       folder flush after each rename, and `cp -R`.
//   update_bench progress [count] [reps] [dir]  the same RunUpdate without
//       and with its progress told: natively to a callback that does what
//       the window's does short of Windows (a clock read and a throttle); in
//       the Windows build to the window's own ProgressBarInPlace, in a real window
//       that answers its messages and shows the bar.
//   update_bench log <update.exe> [count] [reps] [dir]  (Windows build) the
//       unattended run of update.exe with a store of `count` question files,
//       without a log, with a /LOG file of one name beside it on the same
//       volume, and with one of two names (a hard link elsewhere), whose
//       check reads every folder of the store; and, in-process, what each
//       check adds: the final paths of the log and the store, and that read.
//   update_bench big-make <dir> [MB]   writes <dir>/master.txt, LF breaks.
//   update_bench big-update <dir>      RunUpdate with the one entry big.txt.
//   update_bench big-plain <dir>       read whole, LF to CR LF, write, fsync.
// The big-* runs print seconds and the process's peak resident memory, so
// each is meant to run in a process of its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "bench_data.h"
#include "program_folder.h"
#include "question_store/errors.h"
#include "question_store/update.h"
#ifdef _WIN32
#include "forms/progress_bar_in_place.h"
#include "unique_handle.h"
#include "windows_paths.h"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "update_bench: %s\n", what.c_str());
  std::exit(2);
}

void PutFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) Fail("cannot write " + path.string());
}

// Flushes everything the setup wrote, so no run pays for another's writes.
void SyncAll() {
#ifndef _WIN32
  ::sync();
#endif
}

// The durable copy of one file, as plainly as the platform allows.
#ifdef _WIN32
bool ReadAll(const std::string& path, std::string* bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  GetFileSizeEx(h, &size);
  bytes->resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  const bool ok = ReadFile(h, bytes->data(), static_cast<DWORD>(bytes->size()), &got, nullptr) &&
                  got == bytes->size();
  CloseHandle(h);
  return ok;
}

bool WriteDurably(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                  put == bytes.size() && FlushFileBuffers(h);
  CloseHandle(h);
  return ok;
}

bool Rename(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
#else
bool ReadAll(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t r = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    ok = got == bytes->size();
  }
  ::close(fd);
  return ok;
}

bool WriteDurably(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (w <= 0) break;
    put += static_cast<size_t>(w);
  }
  const bool ok = put == bytes.size() && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}
#endif

double PeakMegabytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS pmc;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return 0;
  return static_cast<double>(pmc.PeakWorkingSetSize) / (1024.0 * 1024.0);
#else
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // KiB
#endif
}

// Processor time of this process so far, user and system, in seconds.
double CpuSeconds() {
#ifdef _WIN32
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
#else
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#endif
}
double last_run_cpu = 0;  // processor time of the last TimeUpdateRun

std::string Sep() { return std::string(1, static_cast<char>(fs::path::preferred_separator)); }

// ---- many small files ------------------------------------------------------

std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i)
    names.push_back(bench::QuestionName(static_cast<uint32_t>(i * 7 + 3)));
  return names;
}

void PutQuestions(const std::string& folder, const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    PutFile(folder + names[i], bench::QuestionBody(static_cast<uint32_t>(i)));
}

// A game folder: an index of 2,000 older questions, update.pak and the files.
double TimeUpdateRun(const std::string& base, const std::vector<std::string>& names,
                     const qs::ProgressCallback& progress = {}) {
  bench::ScratchProgram program(base);
  const std::string& folder = program.dir();
  fs::create_directory(folder + "Kysymys");
  std::string index, pak;
  for (uint32_t i = 0; i < 2000; ++i) index += bench::QuestionName(1'000'000 + i) + "\r\n";
  for (const auto& n : names) pak += n + "\r\n";
  PutFile(folder + "Kysymys" + Sep() + "kysymys.lst", index);
  PutFile(folder + qs::kUpdateListName, pak);
  PutQuestions(folder, names);
  SyncAll();

  const auto start = Clock::now();
  const double cpu_start = CpuSeconds();
  qs::LineList list;
  qs::ReadUpdateList(program.program().folder, list, qs::DefaultFileSystem());
  qs::RunUpdate(program.program(), list, qs::DefaultFileSystem(), progress);
  const double seconds = Since(start);
  last_run_cpu = CpuSeconds() - cpu_start;

  if (fs::exists(folder + names.back()) || !fs::exists(folder + "Kysymys" + Sep() + names.back()))
    Fail("the update run did not move the files");
  return seconds;
}

// With sync_folder, the folder is also flushed after each rename, as the
// core's safe write does to make the rename itself durable (POSIX only).
double TimeDurableLoop(const std::string& base, const std::vector<std::string>& names,
                       [[maybe_unused]] bool sync_folder) {
  bench::ScratchProgram scratch(base);
  const std::string from = scratch.dir() + "from" + Sep(), to = scratch.dir() + "to" + Sep();
  fs::create_directory(from);
  fs::create_directory(to);
  PutQuestions(from, names);
  SyncAll();

  const auto start = Clock::now();
  std::string bytes;
  for (const auto& n : names) {
    const std::string temp = to + n + ".tmp";
    if (!ReadAll(from + n, &bytes) || !WriteDurably(temp, bytes) || !Rename(temp, to + n))
      Fail("durable copy of " + n);
#ifndef _WIN32
    if (sync_folder) {
      const int dir = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || ::fsync(dir) != 0) Fail("cannot flush " + to);
      ::close(dir);
    }
#endif
  }
  return Since(start);
}

#ifndef _WIN32
double TimeCp(const std::string& base, const std::vector<std::string>& names) {
  bench::ScratchProgram scratch(base);
  const std::string from = scratch.dir() + "from/", to = scratch.dir() + "to";
  fs::create_directory(from);
  PutQuestions(from, names);
  SyncAll();

  const std::string command = "cp -R '" + from + ".' '" + to + "'";
  const auto start = Clock::now();
  if (std::system(command.c_str()) != 0) Fail(command);
  const double seconds = Since(start);
  if (!fs::exists(to + "/" + names.back())) Fail("cp did not copy");
  return seconds;
}
#endif

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rounds run the methods in turn, each round starting with the next one, so
// slow spells of the disk fall on all of them; besides medians, the ratios
// of the summed times are printed.
int Files(int count, int reps, const std::string& base) {
  const std::vector<std::string> names = Names(count);
#ifdef _WIN32
  const bool posix = false;
#else
  const bool posix = true;
#endif
  enum { kUpdate, kDurable, kDurableDir, kCp, kMethods };
  std::vector<double> t[kMethods];
  double sum[kMethods] = {};
  std::printf("%d files of %zu..%zu bytes, %d rounds\n", count, bench::QuestionBody(0).size(),
              bench::QuestionBody(static_cast<uint32_t>(count - 1)).size(), reps);
  std::printf(
      "round  update_s  durable_s  durable+dir_s   cp_s  update/durable  update/(durable+dir)\n");
  for (int r = 0; r < reps; ++r) {
    double round[kMethods] = {};
    for (int k = 0; k < kMethods; ++k) {
      const int m = (r + k) % kMethods;
      if (m == kUpdate) round[m] = TimeUpdateRun(base, names);
      if (m == kDurable) round[m] = TimeDurableLoop(base, names, false);
      if (m == kDurableDir && posix) round[m] = TimeDurableLoop(base, names, true);
#ifndef _WIN32
      if (m == kCp) round[m] = TimeCp(base, names);
#endif
    }
    for (int m = 0; m < kMethods; ++m) {
      t[m].push_back(round[m]);
      sum[m] += round[m];
    }
    std::printf("%5d  %8.3f  %9.3f  %13.3f  %5.3f  %14.2f  %20.2f\n", r + 1, round[kUpdate],
                round[kDurable], round[kDurableDir], round[kCp], round[kUpdate] / round[kDurable],
                posix ? round[kUpdate] / round[kDurableDir] : 0.0);
  }
  std::printf("median update %.3f s, durable loop %.3f s", Median(t[kUpdate]), Median(t[kDurable]));
  if (posix)
    std::printf(", durable loop + folder flush %.3f s, cp %.3f s", Median(t[kDurableDir]),
                Median(t[kCp]));
  std::printf("\ntotals: update / durable loop = %.2f", sum[kUpdate] / sum[kDurable]);
  if (posix)
    std::printf(", update / (durable loop + folder flush) = %.2f, update / cp = %.1f",
                sum[kUpdate] / sum[kDurableDir], sum[kUpdate] / sum[kCp]);
  std::printf("\n");
  return 0;
}

// ---- the cost of telling the progress ---------------------------------------

#ifdef _WIN32
// A shown window with a button where the form has it, as the program's.
struct BenchWindow {
  HWND form = nullptr, button = nullptr;
  BenchWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"UpdateBenchForm";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    RegisterClassW(&wc);
    form = CreateWindowExW(0, wc.lpszClassName, L"update_bench", WS_OVERLAPPEDWINDOW, 192, 107, 298,
                           187, nullptr, nullptr, wc.hInstance, nullptr);
    button = CreateWindowExW(0, L"BUTTON", L"update", WS_CHILD | WS_VISIBLE, 24, 120, 241, 25, form,
                             nullptr, wc.hInstance, nullptr);
    if (form == nullptr || button == nullptr) Fail("cannot make a window (no display?)");
    ShowWindow(form, SW_SHOWNORMAL);
    UpdateWindow(form);
  }
  ~BenchWindow() { DestroyWindow(form); }
};
#endif

double TimeReportedRun(const std::string& base, const std::vector<std::string>& names) {
#ifdef _WIN32
  BenchWindow window;
  forms::ProgressBarInPlace progress(window.form, window.button, window.form);
  return TimeUpdateRun(base, names, std::ref(progress));
#else
  auto last = Clock::now();
  long answered = 0;
  const double seconds = TimeUpdateRun(base, names, [&](int32_t, int32_t) {
    const auto now = Clock::now();
    if (now - last < std::chrono::milliseconds(25)) return;
    last = now;
    ++answered;
  });
  if (answered == 0 && seconds > 0.05) Fail("the progress was never told");
  return seconds;
#endif
}

int Progress(int count, int reps, const std::string& base) {
  const std::vector<std::string> names = Names(count);
  std::printf("%d files, %d rounds; with progress: %s\n", count, reps,
#ifdef _WIN32
              "a window answering its messages, with the bar");
#else
              "a callback with a clock read and a throttle");
#endif
  // The first run in a fresh scratch folder is much faster than all later
  // ones (seen natively: 4 s against 10 s); it is left out.
  TimeUpdateRun(base, names);
  // Wall time swings with the disk's flush latency; processor time (user and
  // system) shows the work that telling and answering add.
  std::printf(
      "round  plain_s  with_progress_s  ratio  plain_cpu_s  with_progress_cpu_s  cpu_ratio\n");
  double plain_sum = 0, reported_sum = 0, plain_cpu_sum = 0, reported_cpu_sum = 0;
  std::vector<double> ratios, cpu_ratios;
  for (int r = 0; r < reps; ++r) {
    double plain = 0, reported = 0, plain_cpu = 0, reported_cpu = 0;
    auto run_plain = [&] {
      plain = TimeUpdateRun(base, names);
      plain_cpu = last_run_cpu;
    };
    auto run_reported = [&] {
      reported = TimeReportedRun(base, names);
      reported_cpu = last_run_cpu;
    };
    if (r % 2 == 0) {
      run_plain();
      run_reported();
    } else {
      run_reported();
      run_plain();
    }
    plain_sum += plain;
    reported_sum += reported;
    plain_cpu_sum += plain_cpu;
    reported_cpu_sum += reported_cpu;
    ratios.push_back(reported / plain);
    cpu_ratios.push_back(reported_cpu / plain_cpu);
    std::printf("%5d  %7.3f  %15.3f  %5.3f  %11.3f  %19.3f  %9.3f\n", r + 1, plain, reported,
                reported / plain, plain_cpu, reported_cpu, reported_cpu / plain_cpu);
  }
  std::printf(
      "totals: with progress / plain = %.3f (median of rounds %.3f); processor time %.3f "
      "(median %.3f)\n",
      reported_sum / plain_sum, Median(ratios), reported_cpu_sum / plain_cpu_sum,
      Median(cpu_ratios));
  return 0;
}

// ---- the /LOG check against a large store ------------------------------------

#ifdef _WIN32
// Runs `command` and waits for its end; its wall time in seconds.
double TimeProcess(const std::wstring& exe, std::wstring command, const std::wstring& folder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const auto start = Clock::now();
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info))
    Fail("cannot start update.exe");
  WaitForSingleObject(info.hProcess, INFINITE);
  const double seconds = Since(start);
  DWORD status = 1;
  GetExitCodeProcess(info.hProcess, &status);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  if (status != 0) Fail("update.exe ended with " + std::to_string(status));
  return seconds;
}

// Rounds rotate which run goes first. Each run installs the same three files
// into a store of `count` files, so the store keeps its size.
int LogCheck(const std::wstring& update_exe, int count, int reps, const std::string& base) {
  bench::ScratchProgram scratch(base);
  const std::string game = scratch.dir() + "game\\";
  fs::create_directories(game + "Kysymys");
  fs::create_directories(scratch.dir() + "logs");
  fs::create_directories(scratch.dir() + "more logs");
  const std::vector<std::string> stored = Names(count);
  PutQuestions(game + "Kysymys\\", stored);
  std::string index;
  for (const auto& n : stored) index += n + "\r\n";
  PutFile(game + "Kysymys\\kysymys.lst", index);
  const std::wstring exe = bench::WideWithSeparator(game) + L"update.exe";
  if (!CopyFileW(update_exe.c_str(), exe.c_str(), FALSE)) Fail("cannot copy update.exe");
  const std::wstring logs = bench::WideWithSeparator(scratch.dir());
  const std::wstring one_name = logs + L"logs\\one name.log";
  const std::wstring two_names = logs + L"logs\\two names.log";
  PutFile(scratch.dir() + "logs\\one name.log", "");
  PutFile(scratch.dir() + "logs\\two names.log", "");
  if (!CreateHardLinkW((logs + L"more logs\\two names.log").c_str(), two_names.c_str(), nullptr))
    Fail("cannot make a hard link");
  const std::vector<std::string> delivered = {"new1.txt", "new2.txt", "new3.txt"};
  const std::wstring folder = bench::WideWithSeparator(game);
  auto run = [&](const std::wstring& log) {
    std::string pak;
    for (const auto& n : delivered) pak += n + "\r\n";
    PutFile(game + qs::kUpdateListName, pak);
    PutQuestions(game, delivered);
    std::wstring command = L"\"" + exe + L"\" /S";
    if (!log.empty()) command += L" \"/LOG=" + log + L"\"";
    return TimeProcess(exe, command, folder);
  };
  run(L"");  // the first run after laying out is left out

  // What the check of a log of one name adds: its final path and the
  // store's, which are then compared by name.
  auto place = [&] {
    const auto start = Clock::now();
    win32::UniqueFile opened(winpath::OpenToLookAt(one_name));
    if (winpath::OnlyName(opened.get()).empty() ||
        winpath::FinalFolderPath(folder + L"Kysymys").empty())
      Fail("no final path of the log or the store");
    return Since(start);
  };
  // What the check of a log of two names adds: every folder of the store
  // read for the log's number.
  auto search = [&] {
    win32::UniqueFile opened(winpath::OpenToLookAt(two_names));
    const std::optional<winpath::Identity> id = winpath::IdentityOf(opened.get());
    if (!id) Fail("cannot look at the log");
    const auto start = Clock::now();
    winpath::TreeSearch tree({*id});
    if (tree.In(folder + L"Kysymys") != winpath::TreeSearch::kAbsent)
      Fail("the log was found in the store");
    return Since(start);
  };

  enum { kNone, kOne, kTwo, kRuns };
  const std::wstring log_of[kRuns] = {L"", one_name, two_names};
  std::printf("a store of %d question files (+3 delivered), %d rounds\n", count + 3, reps);
  std::printf("round  no_log_s  one_name_s  two_names_s  final_paths_ms  store_read_ms\n");
  std::vector<double> t[kRuns], placed, read;
  for (int r = 0; r < reps; ++r) {
    double round[kRuns] = {};
    for (int k = 0; k < kRuns; ++k) {
      const int m = (r + k) % kRuns;
      round[m] = run(log_of[m]);
    }
    for (int m = 0; m < kRuns; ++m) t[m].push_back(round[m]);
    placed.push_back(place());
    read.push_back(search());
    std::printf("%5d  %8.3f  %10.3f  %11.3f  %14.2f  %13.1f\n", r + 1, round[kNone], round[kOne],
                round[kTwo], placed.back() * 1000, read.back() * 1000);
  }
  double sum[kRuns] = {};
  for (int m = 0; m < kRuns; ++m)
    for (double v : t[m]) sum[m] += v;
  std::printf(
      "medians: no log %.3f s, one name %.3f s, two names %.3f s, final paths %.2f ms, store read "
      "%.1f ms; totals: one name / no log = %.3f, two names / no log = %.3f\n",
      Median(t[kNone]), Median(t[kOne]), Median(t[kTwo]), Median(placed) * 1000,
      Median(read) * 1000, sum[kOne] / sum[kNone], sum[kTwo] / sum[kNone]);
  return 0;
}
#endif

// ---- one big file ----------------------------------------------------------

int BigMake(const std::string& dir, int megabytes) {
  fs::create_directories(dir);
  std::ofstream out(dir + Sep() + "master.txt", std::ios::binary | std::ios::trunc);
  const size_t target = static_cast<size_t>(megabytes) * 1024 * 1024;
  size_t written = 0;
  for (uint32_t i = 0; written < target; ++i) {
    const std::string body = bench::QuestionBody(i);
    out << body;
    written += body.size();
  }
  if (!out.flush()) Fail("cannot write master.txt");
  std::printf("master.txt: %zu bytes\n", written);
  return 0;
}

// Places a fresh copy of master.txt as <name> and removes an earlier output.
void PrepareBig(const std::string& dir, const std::string& name, const std::string& output) {
  std::error_code ec;
  fs::remove(output, ec);
  fs::create_directory(dir + Sep() + "Kysymys");
  fs::copy_file(dir + Sep() + "master.txt", dir + Sep() + name,
                fs::copy_options::overwrite_existing);
  SyncAll();
}

void Report(const char* what, double seconds, const std::string& out_path) {
  std::printf("%s: %.3f s, peak RSS %.1f MiB, output %ju bytes\n", what, seconds, PeakMegabytes(),
              static_cast<uintmax_t>(fs::file_size(out_path)));
}

int BigUpdate(const std::string& dir) {
  const std::string output = dir + Sep() + "Kysymys" + Sep() + "big.txt";
  PrepareBig(dir, "big.txt", output);
  PutFile(dir + Sep() + qs::kUpdateListName, "big.txt\r\n");
  const qs::ProgramPlace program = qs::ProgramAt(bench::WideWithSeparator(dir) + L"update.exe");

  const auto start = Clock::now();
  qs::LineList list;
  qs::ReadUpdateList(program.folder, list, qs::DefaultFileSystem());
  qs::RunUpdate(program, list, qs::DefaultFileSystem());
  const double seconds = Since(start);
  Report("update run", seconds, output);
  return 0;
}

int BigPlain(const std::string& dir) {
  PrepareBig(dir, "plain_in.txt", dir + Sep() + "plain_out.txt");
  const auto start = Clock::now();
  std::string in;
  if (!ReadAll(dir + Sep() + "plain_in.txt", &in)) Fail("cannot read plain_in.txt");
  std::string out;
  out.resize(in.size() + static_cast<size_t>(std::count(in.begin(), in.end(), '\n')));
  char* w = out.data();
  const char* p = in.data();
  const char* const end = p + in.size();
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = lf ? lf : end;
    std::memcpy(w, p, static_cast<size_t>(stop - p));
    w += stop - p;
    if (!lf) break;
    *w++ = '\r';
    *w++ = '\n';
    p = lf + 1;
  }
  if (!WriteDurably(dir + Sep() + "plain_out.txt", out)) Fail("cannot write plain_out.txt");
  const double seconds = Since(start);
  Report("plain convert", seconds, dir + Sep() + "plain_out.txt");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "files";
  try {
    if (mode == "files") {
      const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
      const int reps = argc > 3 ? std::atoi(argv[3]) : 3;
      const std::string base = argc > 4 ? argv[4] : fs::temp_directory_path().string();
      if (count < 1 || reps < 1) Fail("count and rounds must be positive");
      return Files(count, reps, base);
    }
    if (mode == "progress") {
      const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
      const int reps = argc > 3 ? std::atoi(argv[3]) : 3;
      const std::string base = argc > 4 ? argv[4] : fs::temp_directory_path().string();
      return Progress(count, reps, base);
    }
#ifdef _WIN32
    if (mode == "log") {
      if (argc < 3) Fail("usage: update_bench log <update.exe> [count] [rounds] [dir]");
      const int count = argc > 3 ? std::atoi(argv[3]) : 10000;
      const int reps = argc > 4 ? std::atoi(argv[4]) : 5;
      const std::string base = argc > 5 ? argv[5] : fs::temp_directory_path().string();
      if (count < 1 || reps < 1) Fail("count and rounds must be positive");
      return LogCheck(fs::path(argv[2]).wstring(), count, reps, base);
    }
#endif
    if (argc < 3)
      Fail(
          "usage: update_bench files [count] [rounds] [dir] | big-make|big-update|big-plain <dir> "
          "[MB]");
    if (mode == "big-make") return BigMake(argv[2], argc > 3 ? std::atoi(argv[3]) : 200);
    if (mode == "big-update") return BigUpdate(argv[2]);
    if (mode == "big-plain") return BigPlain(argv[2]);
    Fail("unknown mode " + mode);
  } catch (const qs::Failure& e) {
    Fail(std::string(qs::NameOf(e.Kind())) + ": " + e.what());
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}
