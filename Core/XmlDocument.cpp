#include "Core/XmlDocument.h"

#include "Core/PFileReader.h"

#include <cstring>

bool LoadXmlDocument(TiXmlDocument& document, const std::string& fileName, TiXmlEncoding encoding)
{
    document.Clear();
    document.ClearError();
    document.SetValue(fileName);

    CPFileReader reader(fileName, false);
    if (FAILED(reader.Load())) {
        document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return false;
    }
    if (reader.GetSize() == 0)
        return false;

    // The data has no terminator of its own: copy the text up to the first zero byte.
    const char* bytes = reinterpret_cast<const char*>(reader.GetData());
    const std::string text(bytes, strnlen(bytes, static_cast<std::size_t>(reader.GetSize())));
    document.Parse(text.c_str(), nullptr, encoding);
    return !document.Error();
}
