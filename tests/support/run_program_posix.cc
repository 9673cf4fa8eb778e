// The helpers of run_program.h that need POSIX: temporary folders under
// /tmp, and runs of the built program by fork and exec.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/run_program.h"

namespace msgdecode::testing {

// mkdtemp fills in the X's in place, so the pattern must be a writable array. It creates the
// folder for its owner alone; mode 0755 then lets a program run as another user enter and read it.
TempDir::TempDir() {
  char pattern[] = "/tmp/msgdecode-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
  ::chmod(path_.c_str(), 0755);
}

bool TempDir::exists(const std::string& name) const {
  struct stat info;
  // lstat does not follow links, so a symbolic link with no target still counts as existing.
  return ::lstat(file(name).c_str(), &info) == 0;
}

namespace {

std::string capture_path(const char* what) {
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "/tmp/msgdecode-%s-XXXXXX", what);
  int fd = ::mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::close(fd);
  return pattern;
}

// Uses the shell's convention: exit(3) gives 3, death by signal 11 gives 128 + 11 = 139.
int decode_status(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Forks; the child redirects its output to the two capture files, changes to
// the directory and calls child(); the parent collects the result.
RunResult run_forked(const std::function<void()>& child,
                     const std::string& directory,
                     const std::string& stdin_file,
                     const std::string& stdout_file = "") {
  std::string out_path = capture_path("out");
  std::string err_path = capture_path("err");
  // Empties the output buffers before fork copies them, so pending text cannot also come out of
  // the child.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int in =
        ::open(stdin_file.empty() ? "/dev/null" : stdin_file.c_str(), O_RDONLY);
    // Without O_CREAT the file must already exist, as mkstemp leaves the capture files. With
    // stdout_file set, out_path stays empty and so does result.out. Relative names resolve before
    // the chdir below.
    int out =
        ::open(stdout_file.empty() ? out_path.c_str() : stdout_file.c_str(),
               O_WRONLY | O_TRUNC);
    int err = ::open(err_path.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0) ::_exit(121);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(in);
    ::close(out);
    ::close(err);
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(122);
    child();
    ::_exit(0);
  }
  int raw = 0;
  // A signal can interrupt the wait, which then starts again.
  while (::waitpid(pid, &raw, 0) < 0) {
  }
  RunResult result;
  result.status = decode_status(raw);
  result.out = file_contents(out_path);
  result.err = file_contents(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return result;
}

}  // namespace

RunResult run_program(const std::string& program,
                      const std::vector<std::string>& args,
                      const RunOptions& options) {
  // The prefix comes first, so with as_unprivileged_user() the command executed is setpriv, which
  // then starts the program.
  std::vector<std::string> command = options.prefix;
  command.push_back(program);
  command.insert(command.end(), args.begin(), args.end());
  return run_forked(
      [&] {
        for (const auto& [name, value] : options.env) {
          ::setenv(name.c_str(), value.c_str(), 1);
        }
        // Runs after the settings above, so a name in both lists ends up unset.
        for (const auto& name : options.unset_env) ::unsetenv(name.c_str());
        // The pointers refer into command, which must stay unchanged until execvp. That call
        // returns only on failure, giving status 127.
        std::vector<char*> argv;
        for (const std::string& word : command) {
          argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
      },
      options.directory, options.stdin_file, options.stdout_file);
}

void position_and_size(FileHandle handle, std::int64_t* position,
                       std::int64_t* size) {
  const int fd = static_cast<int>(handle);
  struct stat info;
  // The position comes from a seek by 0, which moves nothing and gives -1 on a pipe.
  if (::fstat(fd, &info) != 0) throw std::runtime_error("fstat");
  *size = static_cast<std::int64_t>(info.st_size);
  *position = static_cast<std::int64_t>(::lseek(fd, 0, SEEK_CUR));
}

void set_environment(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

std::vector<std::string> as_unprivileged_user() {
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
}

// The thread holds bytes by reference, so the caller must keep them alive until the destructor has
// joined it. Its open blocks until a reader opens the pipe.
NamedPipeFeed::NamedPipeFeed(const std::string& name,
                             const std::string& bytes) {
  ::unlink(name.c_str());
  if (::mkfifo(name.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  // Applies to the whole process: when the reader closes early, write fails and ends the loop
  // instead of killing the tests.
  std::signal(SIGPIPE, SIG_IGN);
  writer_ = std::thread([name, &bytes] {
    const int fd = ::open(name.c_str(), O_WRONLY);
    std::size_t at = 0;
    while (fd >= 0 && at < bytes.size()) {
      // A write may take only part of the bytes; the next continues at the new offset.
      const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    if (fd >= 0) ::close(fd);
  });
}

NamedPipeFeed::~NamedPipeFeed() { writer_.join(); }

}  // namespace msgdecode::testing
