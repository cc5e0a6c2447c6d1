// The failures of plugin libraries. Their texts name the plugin by its row of pluginDescTable,
// so they live beside the table.
#pragma once

#include "Utilities/Exceptions.h"

namespace Exception
{

class ThawPluginFailure : public ConcreteException<ThawPluginFailure, SaveStateLoadError>
{
public:
    explicit ThawPluginFailure(int pluginId) : m_pluginId(pluginId) {}

    wxString DiagnosticText() const override;
    // The stored user text alone, without the diagnostic fallback.
    wxString UserText() const override;

    int PluginId() const { return m_pluginId; }

protected:
    int m_pluginId;
};

// The stored texts may hold one "%s" where the plugin's short name goes.
class PluginError : public ConcreteException<PluginError, RuntimeError>
{
public:
    explicit PluginError(int pluginId);

    wxString DiagnosticText() const override;
    // Empty when no user text was set: there is no diagnostic fallback.
    wxString UserText() const override;

    int PluginId() const { return m_pluginId; }

protected:
    int m_pluginId; // a PluginId, the row of pluginDescTable
};

class PluginLoadError : public ConcreteException<PluginLoadError, PluginError>
{
public:
    explicit PluginLoadError(int pluginId) : ConcreteException(pluginId) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;

    virtual PluginLoadError& AssignStreamName(const char* utf8Name);
    virtual PluginLoadError& AssignStreamName(const wxString& name);

    const wxString& StreamName() const { return m_streamName; }

protected:
    wxString m_streamName; // the plugin's library file
};

class PluginInitError : public ConcreteException<PluginInitError, PluginError>
{
public:
    explicit PluginInitError(int pluginId);
};

class PluginOpenError : public ConcreteException<PluginOpenError, PluginError>
{
public:
    explicit PluginOpenError(int pluginId);
};

class FreezePluginFailure : public ConcreteException<FreezePluginFailure, PluginError>
{
public:
    explicit FreezePluginFailure(int pluginId) : ConcreteException(pluginId) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

} // namespace Exception
