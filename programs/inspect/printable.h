/* Names as they may be printed: a file name or path can hold any byte,
   and control characters (escape sequences, line breaks) would reach the
   terminal or split a line. */
#ifndef TRAILMARK_TOOLS_INSPECT_PRINTABLE_H
#define TRAILMARK_TOOLS_INSPECT_PRINTABLE_H

#include <stddef.h>

/* The length of the well-formed UTF-8 sequence at p (1 to 4), or 0. */
int utf8_sequence(const unsigned char *p);

/* True for U+0080..U+009F, the C1 controls, at p (two bytes). */
bool c1_control(const unsigned char *p);

/* s with every control character (C1 as well) and every byte that is not
   UTF-8 written as \xNN, and on Linux the backslash as \\. Long names end
   in "...". */
class Printable {
public:
    explicit Printable(const char *s);
    const char *c_str() const { return text_; }

private:
    char text_[8192];
};

#endif
