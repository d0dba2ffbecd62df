// The floors Keplo's terminal figures are held against: the least any program can do in its place.
//
//   keplo_floor frame FILE   writes FILE (Keplo's own first frame, captured) to standard output in
//                            one write, then waits for one byte of input and ends
//   keplo_floor echo         raw mode, then "R" once ready; echoes each byte it reads, ends on 'q'
//
// Plain POSIX calls only: whatever time this program takes is the cost of starting a process and
// moving bytes through a pseudo-terminal, not of the program.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace {

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int write_frame(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 2;
  static char frame[1 << 16];
  size_t size = 0;
  for (;;) {
    ssize_t n = read(fd, frame + size, sizeof frame - size);
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  close(fd);
  if (!write_all(STDOUT_FILENO, frame, size)) return 3;
  char byte;
  [[maybe_unused]] ssize_t n = read(STDIN_FILENO, &byte, 1);
  return 0;
}

int echo() {
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return 2;
  t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON | ISTRIP | INLCR | IGNCR | BRKINT);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0) return 2;
  if (!write_all(STDOUT_FILENO, "R", 1)) return 3;
  for (;;) {
    char byte;
    if (read(STDIN_FILENO, &byte, 1) != 1) return 3;
    if (byte == 'q') return 0;
    if (!write_all(STDOUT_FILENO, &byte, 1)) return 3;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "frame") == 0) return write_frame(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "echo") == 0) return echo();
  const char usage[] = "usage: keplo_floor frame FILE | keplo_floor echo\n";
  write_all(STDERR_FILENO, usage, sizeof usage - 1);
  return 2;
}
