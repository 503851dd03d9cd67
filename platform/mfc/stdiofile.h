// CStdioFile: a buffered file read and written by lines. In text mode (the default,
// or typeText) "\r\n" reads as "\n" and "\n" writes as "\r\n", as Windows text files
// have it; typeBinary leaves every byte as it is. Other bytes, 0x1A and zero bytes
// included, are text like any other.
#pragma once
#include <cstdio>

#include "platform/mfc/file.h"

class CStdioFile : public CFile {
public:
    CStdioFile() = default;
    CStdioFile(const char* fileName, unsigned openFlags);  // throws CFileException on failure
    ~CStdioFile() override;

    bool Open(const char* fileName, unsigned openFlags, CFileException* error = nullptr) override;
    void Close() override;
    void Abort() override;
    void Flush() override;
    unsigned Read(void* buffer, unsigned count) override;
    void Write(const void* buffer, unsigned count) override;
    ULONGLONG Seek(LONGLONG offset, unsigned from) override;
    ULONGLONG GetLength() const override;
    ULONGLONG GetPosition() const override;
    void SetLength(ULONGLONG length) override;

    // The next line without its end; false at the end of the file with nothing read. A
    // last line without an end is a line.
    virtual bool ReadString(CString& line);
    // Up to `max` - 1 bytes of the next line, with its "\n"; null at the end of the file.
    virtual char* ReadString(char* buffer, unsigned max);
    virtual void WriteString(const char* text);

    FILE* m_pStream = nullptr;

private:
    int GetByte();  // the next byte after text-mode reading, or EOF
    [[noreturn]] void Fail() const;

    bool m_bText = true;
};
