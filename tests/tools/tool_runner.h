#pragma once
// Running the command-line tools as separate processes in the tests, and measuring their audio.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tooltest {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tw_tools_XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int status = -1;  // exit status; -1 when killed or not started
    std::string out;
    std::string err;
};

// Runs `program` with `args` in a process of its own with HOME set to `home` (a fresh folder per
// test, so a plug-in never touches the user's files). Plug-ins that we did not write may leak
// memory at exit; for them the leak checker of a sanitizer build is off. A run is killed after
// three minutes.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& home,
                       bool foreign = false) {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("HOME=", 0) == 0) continue;
        if (s.rfind("ASAN_OPTIONS=", 0) == 0) {
            asan = s;
            continue;
        }
        env.push_back(s);
    }
    env.push_back("HOME=" + home.string());
    if (foreign) {
        if (asan.back() != '=') asan += ':';
        asan += "detect_leaks=0";
    }
    env.push_back(asan);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    static int counter = 0;
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(++counter);
    const fs::path out = home / (".run_" + tag + ".out");
    const fs::path err = home / (".run_" + tag + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome run;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.err = "cannot start " + program + ": " + std::strerror(spawned);
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_text(out);
    run.err = read_text(err);
    if (WIFSIGNALED(status)) run.err += "\n(killed by signal " + std::to_string(WTERMSIG(status)) + ")";
    fs::remove(out);
    fs::remove(err);
    return run;
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& r) {
    return os << "exit " << r.status << "\n--- stdout:\n" << r.out << "--- stderr:\n" << r.err;
}

// ---- measuring ----

inline double rms(const std::vector<float>& x, size_t start, size_t length) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = start; i < start + length && i < x.size(); ++i, ++n) sum += double(x[i]) * x[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

inline float peak(const std::vector<float>& x, size_t start = 0, size_t length = SIZE_MAX) {
    float p = 0;
    for (size_t i = start; i < x.size() && i - start < length; ++i) p = std::max(p, std::fabs(x[i]));
    return p;
}

// Index of the first sample whose magnitude exceeds `threshold`, or the size.
inline size_t first_above(const std::vector<float>& x, float threshold) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return i;
    return x.size();
}

// The fundamental frequency of x[start, start + length) by normalised autocorrelation: the
// shortest lag whose correlation is a local peak within 95% of the best one (so octave errors
// of rich tones are avoided), refined by a parabola through the neighbouring lags. 0 when no
// periodicity is found.
inline double fundamental(const std::vector<float>& x, size_t start, size_t length, double rate,
                          double lowest = 40, double highest = 2500) {
    if (start + length > x.size()) return 0;
    const size_t min_lag = static_cast<size_t>(rate / highest);
    const size_t max_lag = static_cast<size_t>(rate / lowest) + 2;
    if (length <= 2 * max_lag) return 0;
    const size_t n = length - max_lag;
    std::vector<double> r(max_lag + 1, 0.0);
    double e0 = 0;
    for (size_t i = 0; i < n; ++i) e0 += double(x[start + i]) * x[start + i];
    for (size_t lag = min_lag > 0 ? min_lag - 1 : 0; lag <= max_lag; ++lag) {
        double sum = 0, e1 = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += double(x[start + i]) * x[start + i + lag];
            e1 += double(x[start + i + lag]) * x[start + i + lag];
        }
        r[lag] = e0 > 0 && e1 > 0 ? sum / std::sqrt(e0 * e1) : 0;
    }
    double best = 0;
    for (size_t lag = min_lag; lag < max_lag; ++lag) best = std::max(best, r[lag]);
    if (best < 0.5) return 0;
    for (size_t lag = std::max<size_t>(min_lag, 1); lag < max_lag; ++lag) {
        if (r[lag] >= 0.95 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
            const double denominator = a - 2 * b + c;
            const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
            return rate / (double(lag) + shift);
        }
    }
    return 0;
}

}  // namespace tooltest
