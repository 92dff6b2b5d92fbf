#include "platform/tvr_string.h"

#include "support/utf16.h"

// Text that is not valid UTF-16 has no narrow form: it becomes empty.
TvrStringT<char>::TvrStringT(const TvrStringT<wchar_t>& wide)
    : m_text(Utf16ToUtf8(wide.View()).value_or(std::string())) {}
