// Numbers as decimal text, apart from the rest of the screen layer: the one
// thing of it that the buffer uses (the resume header's fields), without
// knowing the display.
#pragma once

namespace quen {

int itoc(int value, char* buf, int size);  // digits written (cut to size - 1)

}  // namespace quen
