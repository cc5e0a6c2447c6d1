/*
 * Builds the diagnostic and user texts for plugin failures. PluginError keeps the plugin id and
 * message templates, and puts the name in only when a text is asked for; PluginLoadError adds the
 * stream name to that result. The save and load state failures compose their diagnostic text
 * directly and return the user message unchanged.
 */
#include "SystemBase/PluginErrors.h"

#include "SystemBase/PluginDesc.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/Translation.h"

namespace Exception
{

wxString ThawPluginFailure::DiagnosticText() const
{
    return PluginDesc::WideName(m_pluginId) + L" plugin returned an error while loading the state.\n\n";
}

wxString ThawPluginFailure::UserText() const
{
    return m_userMsg;
}

PluginError::PluginError(int pluginId) : m_pluginId(pluginId)
{
    m_diagMsg = L"Generic plugin error!";
}

wxString PluginError::DiagnosticText() const
{
    // An id outside the plugin table gives an empty name here.
    return substituteName(m_diagMsg, PluginDesc::WideName(m_pluginId));
}

wxString PluginError::UserText() const
{
    return substituteName(m_userMsg, PluginDesc::WideName(m_pluginId));
}

wxString PluginLoadError::DiagnosticText() const
{
    return PluginError::DiagnosticText() + L"\n\n" + m_streamName;
}

wxString PluginLoadError::UserText() const
{
    return PluginError::UserText() + L"\n\n" + m_streamName;
}

PluginLoadError& PluginLoadError::AssignStreamName(const char* utf8Name)
{
    m_streamName = utf8ToWxString(utf8Name);
    // Returning the object lets the name be set in the same expression that builds the exception.
    return *this;
}

PluginLoadError& PluginLoadError::AssignStreamName(const wxString& name)
{
    m_streamName = name;
    return *this;
}

PluginInitError::PluginInitError(int pluginId) : ConcreteException(pluginId)
{
    // This body runs after the base constructors, so these texts replace the ones set there.
    m_diagMsg = L"%s plugin initialization failed!";
    m_userMsg = guiTranslate(
        L"%s plugin failed to initialize.  Your system may have insufficient memory or resources needed.");
}

PluginOpenError::PluginOpenError(int pluginId) : ConcreteException(pluginId)
{
    m_diagMsg = L"%s plugin failed to open!";
    // The translated text must keep its %s, since the name is filled in later.
    m_userMsg = guiTranslate(L"%s plugin failed to open.  Your computer may have insufficient resources, or "
                             L"incompatible hardware/drivers.");
}

wxString FreezePluginFailure::DiagnosticText() const
{
    return PluginDesc::WideName(m_pluginId) + L" plugin returned an error while saving the state.\n\n";
}

wxString FreezePluginFailure::UserText() const
{
    return m_userMsg;
}

} // namespace Exception
