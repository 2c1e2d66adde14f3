// The platform plug-ins Qt would find, from their metadata.

#include "app/PlatformPlugins.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <filesystem>
#include <system_error>

namespace {

// Platform plug-ins carry this interface name (with a version after it).
constexpr char kPlatformInterface[] = "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface";

std::vector<QString> PluginFolders(const std::vector<std::string>& arguments,
                                   const std::function<std::string(const char*)>& variable)
{
    std::vector<QString> folders;
    // Only one such folder is used, and it is looked in first. The last "-platformpluginpath"
    // argument overrides the variable.
    std::string given = variable("QT_QPA_PLATFORM_PLUGIN_PATH");
    for (size_t index = 1; index + 1 < arguments.size(); ++index)
        if (arguments[index] == "-platformpluginpath" || arguments[index] == "--platformpluginpath")
            given = arguments[index + 1];
    if (!given.empty())
        folders.push_back(QString::fromStdString(given));
    const QString pluginPath = QString::fromStdString(variable("QT_PLUGIN_PATH"));
    // QT_PLUGIN_PATH is split on the platform's list separator, and empty parts are skipped. Each
    // remaining folder gets "/platforms" appended.
    for (const QString& folder : pluginPath.split(QDir::listSeparator(), Qt::SkipEmptyParts))
        folders.push_back(folder + QStringLiteral("/platforms"));
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    std::error_code unknown; // without the program's own path, its folder is not looked in
    // When the link cannot be read, the error code is set and the program's own folder is left
    // out.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", unknown);
    if (!unknown)
        folders.push_back(QString::fromStdString(program.parent_path().string()) + QStringLiteral("/platforms"));
    return folders;
}

} // namespace

std::set<std::string> QvInstalledPlatformPlugins(const std::vector<std::string>& arguments,
                                                 const std::function<std::string(const char*)>& variable)
{
    std::set<std::string> names;
    for (const QString& folder : PluginFolders(arguments, variable)) {
        const QDir directory(folder);
        for (const QString& file : directory.entryList(QDir::Files)) {
            // metaData reads the plug-in's embedded JSON without loading the library. A file that
            // is not a plug-in gives an empty object, which fails the IID test below.
            const QJsonObject metadata = QPluginLoader(directory.filePath(file)).metaData();
            // This is a prefix test because the IID carries a version after the interface name.
            if (!metadata.value(QStringLiteral("IID")).toString().startsWith(QLatin1String(kPlatformInterface)))
                continue;
            const QJsonArray keys =
                metadata.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
            for (const QJsonValue& key : keys)
                names.insert(key.toString().toLower().toStdString());
        }
    }
    return names;
}
