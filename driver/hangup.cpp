// When the terminal goes away (a hang-up or termination signal, or the end
// of its input), no text may be lost: a changed buffer is suspended as quit
// leaves it, so that the next start resumes it; when even that cannot be
// recorded, the text goes to a rescue file beside the edited one.

#include <cstdio>

#include "buffer/buffer.h"
#include "driver/driver.h"
#include "editor/editor.h"
#include "system/system.h"
#include "tracing/trace.h"

namespace quen {

namespace {

// While the text is being kept, a message that waits for a key finds the
// terminal gone as well: it counts as acknowledged, and the failure unwinds
// as the disk error it reports. Running the save again from inside the
// failing one would suspend a text that still holds the first header.
void hangup_again() { throw DiskErrorJump{}; }

// A failure abandoned the operations below; close their trace entries.
void unwound() { wd_longjump("main"); }

// "<file>.save", or "quen.save" without a name; never over an existing file.
bool write_rescue() {
  char base[220];
  std::snprintf(base, sizeof base, "%s.save", filename[0] ? filename : "quen");
  char name[240];
  for (int i = 0; i < 100; i++) {
    if (i == 0)
      std::snprintf(name, sizeof name, "%s", base);
    else
      std::snprintf(name, sizeof name, "%s%d", base, i);
    if (sysexists(name)) continue;
    // sysexists counts an unwritable file as absent; look once more.
    if (sysreadable(name)) continue;
    try {
      write_file(name, 1);
      return true;
    } catch (DiskErrorJump&) {
      unwound();
      return false;
    }
  }
  return false;
}

}  // namespace

[[noreturn]] void save_on_hangup() {
  sys_hangup_hook = hangup_again;
  try {
    edrepl();
  } catch (DiskErrorJump&) {
    // The edit line could not be stored; the buffer still holds the rest.
    unwound();
  }
  if (b_cflag) {
    int kept = 0;
    try {
      kept = bufsusp();
    } catch (DiskErrorJump&) {
      unwound();
      kept = 0;
    }
    if (!kept) {
      // With no copy anywhere, the half-written work file is all that is
      // left of the text: keep it (the next start reports it as garbled)
      // and end with the failure status.
      if (!write_rescue()) sysexit(1);
      bufend();
    }
  } else {
    bufend();
  }
  sysexit(0);
}

}  // namespace quen
