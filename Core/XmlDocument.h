#pragma once

#include <string>
#include <tinyxml.h>

// Loads an XML document through CPFileReader, so descriptions can come from
// the archives too. Clears the document and names it after the file; a file
// that cannot be read sets the opening-file error (code 2); an empty file
// fails without an error. True when the text parsed without an error.
bool LoadXmlDocument(TiXmlDocument& document, const std::string& fileName,
                     TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
