// MFC exception classes. They are thrown by pointer, as MFC does; catch with
// `catch (CException* e) { ...; e->Delete(); }`.
#pragma once
#include "platform/mfc/cstring.h"

// Base of a small family of exceptions that are allocated with new, thrown as pointers by the
// AfxThrow functions and released by the catcher through Delete. The virtual destructor lets
// Delete free a derived object, such as one holding a file name, through a base pointer. Derived
// classes supply their own text by overriding GetErrorMessage.
class CException {
public:
    virtual ~CException() = default;
    // Works only for objects made with new, and the pointer must not be used afterwards.
    void Delete() { delete this; }
    virtual CString GetErrorMessage() const { return "Unknown error"; }
};

class CInvalidArgException : public CException {
public:
    CString GetErrorMessage() const override { return "Invalid argument"; }
};

class CMemoryException : public CException {
public:
    CString GetErrorMessage() const override { return "Out of memory"; }
};

// Overrides nothing, so its message is the base class's "Unknown error".
class CNotSupportedException : public CException {};

class CFileException : public CException {
public:
    // The numbers follow the order of the names and appear in the message text: fileNotFound is 2,
    // diskFull 13.
    enum {
        none = 0, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied,
        invalidFile, removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation,
        lockViolation, diskFull, endOfFile
    };
    // An osError of -1 stands for no system code; otherwise the throwing code in CFile stores
    // errno here.
    explicit CFileException(int cause = none, long osError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
    CString GetErrorMessage() const override;
    int m_cause;
    long m_lOsError;
    CString m_strFileName;
};

class CArchiveException : public CException {
public:
    // Numbered separately from the file causes: endOfFile is 3 here but 14 in CFileException.
    enum {
        none = 0, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass,
        badSchema, bufferFull
    };
    explicit CArchiveException(int cause = none, const char* fileName = nullptr)
        : m_cause(cause), m_strFileName(fileName) {}
    CString GetErrorMessage() const override;
    int m_cause;
    CString m_strFileName;
};

[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowFileException(int cause, long osError = -1, const char* fileName = nullptr);
[[noreturn]] void AfxThrowArchiveException(int cause, const char* fileName = nullptr);
