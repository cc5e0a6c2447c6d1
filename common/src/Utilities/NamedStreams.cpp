#include "Utilities/NamedStreams.h"

#include <cerrno>

#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/SysErrors.h"

namespace
{

// Raises the exception for the errno of a failed transfer, with the caller's words in front
// of its diagnostic text.
[[noreturn]] void throwForErrorNumber(int errorNumber, const wxString& streamName, const wxString& prefix)
{
    std::unique_ptr<Exception::BadStream> made(Exception::CreateForErrorNumber(errorNumber, streamName));
    if (!made) throw Exception::BadStream(streamName).SetDiagnosticText(prefix);
    made->SetDiagnosticText(prefix + made->DiagMsg());
    made->ThrowCopy();
    __builtin_unreachable(); // ThrowCopy always throws, which a virtual call does not show
}

} // namespace

wxFileOffset NamedStreamBase::Length() const
{
    const wxStreamBase* stream = GetStream();
    return stream ? stream->GetLength() : 0;
}

NamedInputStream::NamedInputStream(const wxString& name, wxInputStream* stream)
    : NamedStreamBase(name), m_stream(stream)
{
}

wxFileOffset NamedInputStream::Tell() const
{
    return m_stream ? m_stream->TellI() : wxInvalidOffset;
}

wxFileOffset NamedInputStream::Seek(wxFileOffset offset, wxSeekMode mode)
{
    return m_stream ? m_stream->SeekI(offset, mode) : wxInvalidOffset;
}

void NamedInputStream::Read(void* dest, size_t count)
{
    static const wxChar* const badHandle = L"Cannot read from file (bad file handle?)";
    if (!m_stream) throw Exception::BadStream(m_name).SetDiagnosticText(badHandle);

    // A value left over from an earlier call would pick the wrong class.
    errno = 0;
    m_stream->Read(dest, count);
    if (m_stream->GetLastError() == wxSTREAM_READ_ERROR) {
        const int errorNumber = errno;
        if (errorNumber == 0) throw Exception::BadStream(m_name).SetDiagnosticText(badHandle);
        throwForErrorNumber(errorNumber, m_name, L"cannot read from file: ");
    }
    // The toolkit's end-of-stream status alone is no error; a short read is.
    if (m_stream->LastRead() < count) throw Exception::EndOfStream().AssignStreamName(m_name);
}

NamedOutputStream::NamedOutputStream(const wxString& name, wxOutputStream* stream)
    : NamedStreamBase(name), m_stream(stream)
{
}

wxFileOffset NamedOutputStream::Tell() const
{
    return m_stream ? m_stream->TellO() : wxInvalidOffset;
}

wxFileOffset NamedOutputStream::Seek(wxFileOffset offset, wxSeekMode mode)
{
    return m_stream ? m_stream->SeekO(offset, mode) : wxInvalidOffset;
}

void NamedOutputStream::Write(const void* src, size_t count)
{
    static const wxChar* const cannotWrite = L"Cannot write to file/stream.";
    if (!m_stream) throw Exception::BadStream(m_name).SetDiagnosticText(cannotWrite);

    errno = 0;
    m_stream->Write(src, count);
    if (m_stream->GetLastError() == wxSTREAM_WRITE_ERROR) {
        const int errorNumber = errno;
        if (errorNumber != 0) throwForErrorNumber(errorNumber, m_name, L"Cannot write to file: ");
        throw Exception::BadStream(m_name).SetDiagnosticText(cannotWrite);
    }
    // A full disk may take part of the bytes without an error status; a savestate or memory
    // card written in part is lost all the same.
    if (m_stream->LastWrite() < count) throw Exception::BadStream(m_name).SetDiagnosticText(cannotWrite);
}

namespace
{

// False when the read gave no byte, whatever the stream's status says.
bool readByte(wxInputStream& stream, char& byte)
{
    stream.Read(&byte, 1);
    return stream.LastRead() == 1;
}

} // namespace

bool readLineBytes(std::string& line, wxInputStream& stream)
{
    line.clear();
    bool highByte = false;
    char byte = 0;
    // A read that gives nothing ends the line, so that a failing stream cannot keep a reader
    // here for ever.
    while (readByte(stream, byte) && byte != 0) {
        if (byte == '\n') break;
        if (byte == '\r') {
            char next = 0;
            if (readByte(stream, next) && next != 0 && next != '\n') stream.Ungetch(next);
            break;
        }
        line += byte;
        if (static_cast<u8>(byte) >= 0x80) highByte = true;
    }
    return highByte;
}

void readLineUtf8(std::string& lineBuffer, wxInputStream& stream, wxString& text)
{
    text.clear();
    if (readLineBytes(lineBuffer, stream)) {
        text = utf8ToWxString(lineBuffer.c_str());
        return;
    }
    text.reserve(lineBuffer.size());
    for (char byte : lineBuffer)
        text += static_cast<wxChar>(static_cast<u8>(byte));
}

namespace
{

void writeUtf8(wxOutputStream& stream, const wxString& text)
{
    const wxCharBuffer utf8 = wxStringToUtf8(text);
    if (utf8.data()) stream.Write(utf8.data(), utf8.length());
}

} // namespace

void writeLineUtf8(wxOutputStream& stream, const wxString& text)
{
    if (!text.IsEmpty()) writeUtf8(stream, text);
    stream.Write("\n", 1);
}

void writeTextUtf8(wxOutputStream& stream, const wxString& text)
{
    if (text.IsEmpty()) return;
    wxString normalised(text);
    normalised.Replace(L"\r\n", L"\n");
    normalised.Replace(L"\r", L"\n");
    writeUtf8(stream, normalised);
}
