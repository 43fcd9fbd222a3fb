// faultfs: a pass-through FUSE file system over a backing folder that fails
// chosen operations with EIO, so tests can meet a failing disk through the
// real OS (natively and under Wine).
//
//   faultfs BACKING MOUNT [--fail-read NAME:K]... [--fail-rename-to NAME]...
//           [--fail-fsync-in NAME]... [FUSE options such as -f -o allow_other]
//
// --fail-read NAME:K   reads of a file named NAME deliver its first K bytes;
//                      a read at or beyond K fails with EIO.
// --fail-rename-to NAME  a rename whose destination is named NAME fails with EIO.
// --fail-fsync-in NAME   an fsync of a file in a folder named NAME fails with EIO.
// --hide-until-create NAME  a file named NAME is not found (look-up and
//                      listing) until the next file is created in the mount;
//                      the cue hides again once it is written anew.
//
// NAME is a file's (or folder's) last name component. The same cues, one a
// line ("fail-read NAME:K", "fail-rename-to NAME", "fail-fsync-in NAME",
// "hide-until-create NAME"),
// may be written to the file
// ".faultfs" in the mount's root; it is read at every open and rename, so
// writing or deleting it changes the cues at once.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#define MAX_CUES 32
#define CONTROL_NAME ".faultfs"

struct cues {
  int reads;
  char read_name[MAX_CUES][NAME_MAX + 1];
  long long read_limit[MAX_CUES];
  int renames;
  char rename_name[MAX_CUES][NAME_MAX + 1];
  int fsyncs;
  char fsync_folder[MAX_CUES][NAME_MAX + 1];
  int hides;
  char hide_name[MAX_CUES][NAME_MAX + 1];
};

// Files created so far, and the count when the control file last changed:
// a hide cue is in force while the two are equal.
static unsigned long creates;
static unsigned long hide_epoch;
static struct timespec control_mtime;
static ino_t control_ino;
static off_t control_size;

static char backing[PATH_MAX];
static struct cues fixed_cues;  // from the command line

struct handle {
  int fd;
  long long fail_at;  // -1: reads pass
};

static int real_path(char* out, const char* path) {
  if (snprintf(out, PATH_MAX, "%s%s", backing, path) >= PATH_MAX) return -ENAMETOOLONG;
  return 0;
}

static const char* last_name(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Adds one cue ("fail-read NAME:K", "fail-rename-to NAME" or
// "fail-fsync-in NAME"); 0 when malformed.
static int add_cue(struct cues* c, const char* kind, const char* arg) {
  if (strcmp(kind, "fail-read") == 0 && c->reads < MAX_CUES) {
    const char* colon = strrchr(arg, ':');
    if (!colon || colon == arg || (size_t)(colon - arg) > NAME_MAX) return 0;
    char* end;
    long long k = strtoll(colon + 1, &end, 10);
    if (*end || end == colon + 1 || k < 0) return 0;
    memcpy(c->read_name[c->reads], arg, (size_t)(colon - arg));
    c->read_name[c->reads][colon - arg] = '\0';
    c->read_limit[c->reads++] = k;
    return 1;
  }
  if (strcmp(kind, "fail-rename-to") == 0 && c->renames < MAX_CUES && *arg &&
      strlen(arg) <= NAME_MAX) {
    strcpy(c->rename_name[c->renames++], arg);
    return 1;
  }
  if (strcmp(kind, "fail-fsync-in") == 0 && c->fsyncs < MAX_CUES && *arg &&
      strlen(arg) <= NAME_MAX) {
    strcpy(c->fsync_folder[c->fsyncs++], arg);
    return 1;
  }
  if (strcmp(kind, "hide-until-create") == 0 && c->hides < MAX_CUES && *arg &&
      strlen(arg) <= NAME_MAX) {
    strcpy(c->hide_name[c->hides++], arg);
    return 1;
  }
  return 0;
}

// The cues now in force: the command line's and the control file's.
static void current_cues(struct cues* c) {
  *c = fixed_cues;
  char path[PATH_MAX];
  if (real_path(path, "/" CONTROL_NAME) != 0) return;
  FILE* f = fopen(path, "r");
  if (!f) return;
  char line[2 * PATH_MAX];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    char* space = strchr(line, ' ');
    if (!space) continue;
    *space = '\0';
    if (!add_cue(c, line, space + 1))
      fprintf(stderr, "faultfs: ignored cue %s %s\n", line, space + 1);
  }
  fclose(f);
}

static long long read_limit_for(const char* path) {
  struct cues c;
  current_cues(&c);
  for (int i = 0; i < c.reads; ++i)
    if (strcmp(c.read_name[i], last_name(path)) == 0) return c.read_limit[i];
  return -1;
}

static int rename_fails(const char* to) {
  struct cues c;
  current_cues(&c);
  for (int i = 0; i < c.renames; ++i)
    if (strcmp(c.rename_name[i], last_name(to)) == 0) return 1;
  return 0;
}

static int fsync_fails(const char* path) {
  char folder[PATH_MAX];
  snprintf(folder, sizeof folder, "%s", path);
  char* slash = strrchr(folder, '/');
  if (!slash) return 0;
  *slash = '\0';
  struct cues c;
  current_cues(&c);
  for (int i = 0; i < c.fsyncs; ++i)
    if (strcmp(c.fsync_folder[i], last_name(folder)) == 0) return 1;
  return 0;
}

static int hidden(const char* path) {
  struct cues c;
  current_cues(&c);
  int named = 0;
  for (int i = 0; i < c.hides; ++i)
    if (strcmp(c.hide_name[i], last_name(path)) == 0) named = 1;
  if (!named) return 0;
  // A control file written anew (from the command line: never) hides again.
  char control[PATH_MAX];
  struct stat st;
  if (real_path(control, "/" CONTROL_NAME) == 0 && stat(control, &st) == 0 &&
      (st.st_ino != control_ino || st.st_size != control_size ||
       st.st_mtim.tv_sec != control_mtime.tv_sec || st.st_mtim.tv_nsec != control_mtime.tv_nsec)) {
    control_ino = st.st_ino;
    control_size = st.st_size;
    control_mtime = st.st_mtim;
    __atomic_store_n(&hide_epoch, __atomic_load_n(&creates, __ATOMIC_SEQ_CST), __ATOMIC_SEQ_CST);
  }
  return __atomic_load_n(&creates, __ATOMIC_SEQ_CST) ==
         __atomic_load_n(&hide_epoch, __ATOMIC_SEQ_CST);
}

// New files and folders belong to the user who made them, as on a disk.
static void own(const char* real) {
  if (geteuid() != 0) return;
  const struct fuse_context* ctx = fuse_get_context();
  if (lchown(real, ctx->uid, ctx->gid) != 0) fprintf(stderr, "faultfs: cannot chown %s\n", real);
}

#define REAL(var, path)            \
  char var[PATH_MAX];              \
  do {                             \
    int e_ = real_path(var, path); \
    if (e_) return e_;             \
  } while (0)

static void* ffs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  (void)conn;
  cfg->use_ino = 1;
  // Every look-up goes to the backing folder: nothing stale after a fault.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  return NULL;
}

static int ffs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  if (fi) return fstat(((struct handle*)(uintptr_t)fi->fh)->fd, st) == 0 ? 0 : -errno;
  if (hidden(path)) {
    fprintf(stderr, "faultfs: %s is hidden\n", path);
    return -ENOENT;
  }
  REAL(real, path);
  return lstat(real, st) == 0 ? 0 : -errno;
}

static int ffs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                       struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset, (void)fi, (void)flags;
  REAL(real, path);
  DIR* d = opendir(real);
  if (!d) return -errno;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    struct stat st = {0};
    st.st_ino = e->d_ino;
    st.st_mode = (mode_t)(DTTOIF(e->d_type));
    if (hidden(e->d_name)) continue;
    if (fill(buf, e->d_name, &st, 0, 0)) break;
  }
  closedir(d);
  return 0;
}

static int open_handle(const char* path, int fd, struct fuse_file_info* fi) {
  struct handle* h = malloc(sizeof *h);
  if (!h) {
    close(fd);
    return -ENOMEM;
  }
  h->fd = fd;
  h->fail_at = read_limit_for(path);
  // The application's reads reach us one for one, not as page-cache fills.
  if (h->fail_at >= 0) fi->direct_io = 1;
  fi->fh = (uint64_t)(uintptr_t)h;
  return 0;
}

static int ffs_open(const char* path, struct fuse_file_info* fi) {
  REAL(real, path);
  int fd = open(real, fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  return open_handle(path, fd, fi);
}

static int ffs_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
  REAL(real, path);
  const int existed = access(real, F_OK) == 0;
  int fd = open(real, fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  if (!existed) own(real);
  __atomic_add_fetch(&creates, 1, __ATOMIC_SEQ_CST);
  return open_handle(path, fd, fi);
}

static int ffs_read(const char* path, char* buf, size_t size, off_t off,
                    struct fuse_file_info* fi) {
  const struct handle* h = (const struct handle*)(uintptr_t)fi->fh;
  if (h->fail_at >= 0) {
    if (off >= h->fail_at) {
      fprintf(stderr, "faultfs: read of %s at %lld fails\n", path, (long long)off);
      return -EIO;
    }
    if ((long long)(off + (off_t)size) > h->fail_at) size = (size_t)(h->fail_at - off);
  }
  ssize_t n = pread(h->fd, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int ffs_write(const char* path, const char* buf, size_t size, off_t off,
                     struct fuse_file_info* fi) {
  (void)path;
  ssize_t n = pwrite(((struct handle*)(uintptr_t)fi->fh)->fd, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int ffs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
  if (fi) return ftruncate(((struct handle*)(uintptr_t)fi->fh)->fd, size) == 0 ? 0 : -errno;
  REAL(real, path);
  return truncate(real, size) == 0 ? 0 : -errno;
}

static int ffs_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
  if (fsync_fails(path)) {
    fprintf(stderr, "faultfs: fsync of %s fails\n", path);
    return -EIO;
  }
  int fd = ((struct handle*)(uintptr_t)fi->fh)->fd;
  return (datasync ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : -errno;
}

static int ffs_flush(const char* path, struct fuse_file_info* fi) {
  (void)path;
  // Reports a close error of the backing file to the application's close.
  int fd = dup(((struct handle*)(uintptr_t)fi->fh)->fd);
  if (fd < 0) return -errno;
  return close(fd) == 0 ? 0 : -errno;
}

static int ffs_release(const char* path, struct fuse_file_info* fi) {
  (void)path;
  struct handle* h = (struct handle*)(uintptr_t)fi->fh;
  close(h->fd);
  free(h);
  return 0;
}

static int ffs_rename(const char* from, const char* to, unsigned int flags) {
  if (rename_fails(to)) {
    fprintf(stderr, "faultfs: rename of %s to %s fails\n", from, to);
    return -EIO;
  }
  REAL(real_from, from);
  REAL(real_to, to);
  return renameat2(AT_FDCWD, real_from, AT_FDCWD, real_to, flags) == 0 ? 0 : -errno;
}

static int ffs_unlink(const char* path) {
  REAL(real, path);
  return unlink(real) == 0 ? 0 : -errno;
}

static int ffs_mkdir(const char* path, mode_t mode) {
  REAL(real, path);
  if (mkdir(real, mode) != 0) return -errno;
  own(real);
  return 0;
}

static int ffs_rmdir(const char* path) {
  REAL(real, path);
  return rmdir(real) == 0 ? 0 : -errno;
}

static int ffs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (fi) return fchmod(((struct handle*)(uintptr_t)fi->fh)->fd, mode) == 0 ? 0 : -errno;
  REAL(real, path);
  return chmod(real, mode) == 0 ? 0 : -errno;
}

static int ffs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  if (fi) return fchown(((struct handle*)(uintptr_t)fi->fh)->fd, uid, gid) == 0 ? 0 : -errno;
  REAL(real, path);
  return lchown(real, uid, gid) == 0 ? 0 : -errno;
}

static int ffs_utimens(const char* path, const struct timespec ts[2], struct fuse_file_info* fi) {
  if (fi) return futimens(((struct handle*)(uintptr_t)fi->fh)->fd, ts) == 0 ? 0 : -errno;
  REAL(real, path);
  return utimensat(AT_FDCWD, real, ts, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int ffs_statfs(const char* path, struct statvfs* st) {
  REAL(real, path);
  return statvfs(real, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations ops = {
    .init = ffs_init,
    .getattr = ffs_getattr,
    .readdir = ffs_readdir,
    .open = ffs_open,
    .create = ffs_create,
    .read = ffs_read,
    .write = ffs_write,
    .truncate = ffs_truncate,
    .fsync = ffs_fsync,
    .flush = ffs_flush,
    .release = ffs_release,
    .rename = ffs_rename,
    .unlink = ffs_unlink,
    .mkdir = ffs_mkdir,
    .rmdir = ffs_rmdir,
    .chmod = ffs_chmod,
    .chown = ffs_chown,
    .utimens = ffs_utimens,
    .statfs = ffs_statfs,
};

static int usage(const char* self) {
  fprintf(stderr,
          "usage: %s BACKING MOUNT [--fail-read NAME:K]... [--fail-rename-to NAME]... "
          "[--fail-fsync-in NAME]... [--hide-until-create NAME]... [FUSE options]\n",
          self);
  return 2;
}

int main(int argc, char* argv[]) {
  if (argc < 3) return usage(argv[0]);
  if (!realpath(argv[1], backing)) {
    perror(argv[1]);
    return 2;
  }
  // FUSE sees the program name, the mount point and its own options.
  char** fuse_argv = calloc((size_t)argc, sizeof *fuse_argv);
  if (!fuse_argv) return 1;
  int fuse_argc = 0;
  fuse_argv[fuse_argc++] = argv[0];
  fuse_argv[fuse_argc++] = argv[2];
  for (int i = 3; i < argc; ++i) {
    if (strncmp(argv[i], "--fail-", 7) == 0 || strcmp(argv[i], "--hide-until-create") == 0) {
      if (i + 1 >= argc || !add_cue(&fixed_cues, argv[i] + 2, argv[i + 1])) return usage(argv[0]);
      ++i;
    } else {
      fuse_argv[fuse_argc++] = argv[i];
    }
  }
  return fuse_main(fuse_argc, fuse_argv, &ops, NULL);
}
