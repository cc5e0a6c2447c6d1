// Toolkit streams with a name, whose failed or short transfers throw exceptions that carry that
// name, so that the readers of savestates and BIOS images need no status checks; and line
// reading and writing of UTF-8 text on plain toolkit streams.
#pragma once

#include <memory>
#include <string>

#include <wx/stream.h>

#include "Utilities/Dependencies.h"

class NamedStreamBase
{
public:
    virtual ~NamedStreamBase() = default;
    DeclareNoncopyableObject(NamedStreamBase);

    // Null after Close.
    virtual wxStreamBase* GetStream() const = 0;
    // Deletes the wrapped stream early (for an archive writer this completes the archive).
    virtual void Close() = 0;
    // The wrapped stream's answers, the toolkit's invalid offset included; the invalid offset
    // after Close.
    virtual wxFileOffset Tell() const = 0;
    virtual wxFileOffset Seek(wxFileOffset offset, wxSeekMode mode = wxFromStart) = 0;
    // 0 after Close.
    virtual wxFileOffset Length() const;

    wxString GetStreamName() const { return m_name; }

protected:
    explicit NamedStreamBase(const wxString& name) : m_name(name) {}

    wxString m_name;
};

class NamedInputStream : public NamedStreamBase
{
public:
    // Takes over the stream.
    NamedInputStream(const wxString& name, wxInputStream* stream);

    wxStreamBase* GetStream() const override { return m_stream.get(); }
    void Close() override { m_stream.reset(); }
    wxFileOffset Tell() const override;
    wxFileOffset Seek(wxFileOffset offset, wxSeekMode mode = wxFromStart) override;

    // Reads exactly the count: a read error throws the errno's exception (Exception::BadStream
    // family), a short read Exception::EndOfStream, both naming the stream.
    virtual void Read(void* dest, size_t count);

private:
    std::unique_ptr<wxInputStream> m_stream;
};

class NamedOutputStream : public NamedStreamBase
{
public:
    // Takes over the stream.
    NamedOutputStream(const wxString& name, wxOutputStream* stream);

    wxStreamBase* GetStream() const override { return m_stream.get(); }
    void Close() override { m_stream.reset(); }
    wxFileOffset Tell() const override;
    wxFileOffset Seek(wxFileOffset offset, wxSeekMode mode = wxFromStart) override;

    // Writes every byte or throws an exception of the Exception::BadStream family naming the
    // stream; a short write (a full disk) is a failure.
    virtual void Write(const void* src, size_t count);

private:
    std::unique_ptr<wxOutputStream> m_stream;
};

// Reads one line of raw bytes without its end ("\n", "\r\n" or a lone "\r"; a NUL byte, the
// stream's end and a failed read also end it). True when a byte of 0x80 or more went in.
bool readLineBytes(std::string& line, wxInputStream& stream);
// A line with a high byte is decoded as UTF-8; any other is widened byte by byte.
void readLineUtf8(std::string& lineBuffer, wxInputStream& stream, wxString& text);
// The text as UTF-8 followed by "\n".
void writeLineUtf8(wxOutputStream& stream, const wxString& text);
// The text as UTF-8 with "\r\n" and lone "\r" turned into "\n", and no line end of its own.
void writeTextUtf8(wxOutputStream& stream, const wxString& text);
