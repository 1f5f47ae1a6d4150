// The settings file app/app.ini.
#include "common/AppSettings.h"

#include "common/Files.h"
#include "common/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace torvane {

namespace {

// Keeps the program's settings in one INI file through QSettings and turns the stored texts into
// values a caller can use. The getters read through value(), then trim, parse or cap the text and
// fall back to a default, so a bad entry raises no error. Nothing is cached here: a getter called
// after a setter sees the new value, and sync() writes it out or throws. Because an unreadable
// file looks to the getters like one without entries, fileProblem() looks at the file itself to
// tell the two apart.
const QString kDefaultTencentKey = QStringLiteral("QM5XP-HJ2LN-C8WTE-RA6GD-V3KSU-9YZFQ");
const QString kDefaultAmapJsKey = QStringLiteral("5e1d7a3b0c9f4e28a6b7d3c1f0e2a9b4");

} // namespace

// filePath_ is declared before settings_ and so is set first; settings_ is built from it.
// folderUnder() has tried to create the folder by then.
AppSettings::AppSettings(const QString &baseFolder)
    : filePath_(QDir(folderUnder(baseFolder)).filePath(QStringLiteral("app.ini"))),
      settings_(std::make_unique<QSettings>(filePath_, QSettings::IniFormat))
{
}

// Defined here because the header only forward-declares QSettings, and unique_ptr needs the full
// type to delete it.
AppSettings::~AppSettings() = default;

QString AppSettings::folderUnder(const QString &baseFolder)
{
    const QString folder = QDir(baseFolder).filePath(QStringLiteral("app"));
    ensureDirectory(folder);
    return folder;
}

QString AppSettings::value(const QString &key, const QString &fallback) const
{
    // An invalid variant means the key is absent. A key that is there with nothing after the '='
    // is valid and gives an empty text, not the fallback.
    const QVariant v = settings_->value(key);
    if (!v.isValid())
        return fallback;
    // An INI value with commas comes back as a list; it is still one text.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    return v.toString();
}

DedupMode AppSettings::dedupMode() const
{
    bool isNumber = false;
    // A missing key gives an empty text, which fails toInt() just as a word does, so both end as
    // FullRecord.
    const int stored = trimText(value(QStringLiteral("A/quchongType"), QString())).toInt(&isNumber);
    if (!isNumber || stored == int(DedupMode::FullRecord))
        return DedupMode::FullRecord;
    return DedupMode::Phone;
}

void AppSettings::setDedupMode(DedupMode mode)
{
    // The enumerator's number goes into the file, so renumbering DedupMode would change what
    // existing files mean.
    settings_->setValue(QStringLiteral("A/quchongType"), int(mode));
}

std::chrono::milliseconds AppSettings::requestGap(const QString &sourceName,
                                                  std::chrono::milliseconds fallback) const
{
    bool ok = false;
    const qint64 ms =
        trimText(value(QStringLiteral("Pace/") + sourceName, QString())).toLongLong(&ok);
    if (!ok)
        return fallback;
    return std::clamp(std::chrono::milliseconds(ms), kShortestRequestGap, kLongestRequestGap);
}

PaceSpeed AppSettings::paceSpeed() const
{
    const QString speed = trimText(value(QStringLiteral("Pace/speed"), QString())).toLower();
    if (speed == QLatin1String("safe"))
        return PaceSpeed::Safe;
    if (speed == QLatin1String("fast"))
        return PaceSpeed::Fast;
    return PaceSpeed::Standard;
}

StepSchedule AppSettings::stepSchedule() const
{
    const QString steps = trimText(value(QStringLiteral("Pace/steps"), QString())).toLower();
    return steps == QLatin1String("ticks") ? StepSchedule::OnTicks : StepSchedule::OnEvents;
}

void AppSettings::setPaceSpeed(PaceSpeed speed)
{
    settings_->setValue(QStringLiteral("Pace/speed"),
                        speed == PaceSpeed::Safe   ? QStringLiteral("safe")
                        : speed == PaceSpeed::Fast ? QStringLiteral("fast")
                                                   : QStringLiteral("standard"));
}

QString AppSettings::tencentKey() const
{
    return trimText(value(QStringLiteral("B/qqKey"), QString()));
}

void AppSettings::setTencentKey(const QString &key)
{
    settings_->setValue(QStringLiteral("B/qqKey"), trimText(key));
}

QString AppSettings::defaultTencentKey() const
{
    return trimText(value(QStringLiteral("B/qqDefaultKey"), kDefaultTencentKey));
}

QString AppSettings::amapJsApiKey() const
{
    return trimText(value(QStringLiteral("C/amapJsKey"), kDefaultAmapJsKey));
}

namespace {

// A stored whole number above zero, or the fallback when the text is none.
qint64 positiveOr(const QString &text, qint64 fallback)
{
    bool ok = false;
    // toLongLong() also fails on a number too large for 64 bits, so such a value gives the
    // fallback, as do "0", "-5" and "12s".
    const qint64 value = trimText(text).toLongLong(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

RequestLimits AppSettings::requestLimits() const
{
    // The largest values kept: a day, and a gigabyte.
    const auto read = [this](const char *key, int fallback, int largest) {
        // The cap is applied in 64 bits before the value is narrowed to int: a stored 5000000000
        // seconds becomes 86400 instead of wrapping. A day in milliseconds, 86400000, still fits
        // the int of timeLimitMs().
        return int(std::min<qint64>(
            positiveOr(value(QStringLiteral("Requests/") + QLatin1String(key), QString()),
                       fallback),
            largest));
    };
    // The member initialisers in the header supply the fallbacks, so the defaults stand in one
    // place. The list below must follow the order of the fields.
    const RequestLimits defaults;
    return {read("timeLimitSeconds", defaults.timeLimitSeconds, 86400),
            read("sizeLimitMegabytes", defaults.sizeLimitMegabytes, 1024),
            read("taskLimitSeconds", defaults.taskLimitSeconds, 86400)};
}

const QStringList &AppSettings::defaultVerificationPatterns()
{
    // The wordings of the sliders, puzzles and checks the map sites (and the services in front
    // of them) show instead of results. No bare "拖动": a map page tells its users to drag the
    // map.
    static const QStringList patterns{QStringLiteral("安全验证"),
                                      QStringLiteral("验证码"),
                                      QStringLiteral("滑块"),
                                      QStringLiteral("拖动滑块"),
                                      QStringLiteral("请拖动"),
                                      QStringLiteral("人机验证"),
                                      QStringLiteral("请完成验证"),
                                      QStringLiteral("访问验证"),
                                      QStringLiteral("异常访问"),
                                      QStringLiteral("访问过于频繁"),
                                      QStringLiteral("captcha"),
                                      QStringLiteral("verify you are human"),
                                      QStringLiteral("unusual traffic"),
                                      QStringLiteral("are you a robot"),
                                      QStringLiteral("security check")};
    return patterns;
}

QStringList AppSettings::verificationPatterns() const
{
    const QVariant stored = settings_->value(QStringLiteral("Verify/patterns"));
    if (!stored.isValid())
        return defaultVerificationPatterns();
    return trimmedItems(value(QStringLiteral("Verify/patterns"), QString()), u'|');
}

int AppSettings::emptyTasksInARow() const
{
    // 0 is a choice (no such rule); what is not a number, or below 0, is none.
    bool ok = false;
    // positiveOr() does not fit here, because it would turn a chosen 0 into the default.
    const qint64 count =
        trimText(value(QStringLiteral("Verify/emptyTasksInARow"), QString())).toLongLong(&ok);
    if (!ok || count < 0)
        return kDefaultEmptyTasksInARow;
    return int(std::min<qint64>(count, 1000));
}

int AppSettings::maxBrowserLanes() const
{
    return int(std::min<qint64>(positiveOr(value(QStringLiteral("Run/maxBrowserLanes"), QString()),
                                           kDefaultMaxBrowserLanes),
                                100));
}

int AppSettings::queueLeaseSeconds() const
{
    return int(std::min<qint64>(positiveOr(value(QStringLiteral("Queue/leaseSeconds"), QString()),
                                           kDefaultQueueLeaseSeconds),
                                86400));
}

int AppSettings::queueAttempts() const
{
    return int(std::min<qint64>(
        positiveOr(value(QStringLiteral("Queue/attempts"), QString()), kDefaultQueueAttempts),
        100));
}

QString AppSettings::mapTiles() const
{
    return trimText(value(QStringLiteral("Map/tiles"), QString()));
}

AppSettings::MapDatum AppSettings::mapDatum() const
{
    const QString datum = trimText(value(QStringLiteral("Map/datum"), QString())).toLower();
    return datum == QLatin1String("wgs84") ? MapDatum::Wgs84 : MapDatum::Gcj02;
}

QString AppSettings::queueAddress() const
{
    return trimText(value(QStringLiteral("Queue/address"), QString()));
}

void AppSettings::setQueueAddress(const QString &address)
{
    settings_->setValue(QStringLiteral("Queue/address"), address);
}

QString AppSettings::updateCaFile() const
{
    return trimText(value(QStringLiteral("Update/caFile"), QString()));
}

qint64 AppSettings::updateFileLimit() const
{
    // Unlike the request limits, the update limits have no upper cap; they stay 64-bit and are not
    // narrowed.
    return positiveOr(value(QStringLiteral("Update/maxFileBytes"), QString()),
                      kDefaultUpdateFileLimit);
}

qint64 AppSettings::updateUnpackLimit() const
{
    return positiveOr(value(QStringLiteral("Update/maxUnpackedBytes"), QString()),
                      kDefaultUpdateUnpackLimit);
}

qint64 AppSettings::updateManifestLimit() const
{
    return positiveOr(value(QStringLiteral("Update/maxManifestBytes"), QString()),
                      kDefaultUpdateManifestLimit);
}

QString AppSettings::hostKey(Service service)
{
    switch (service) {
    case Service::Tencent: return QStringLiteral("tencent");
    case Service::Tianditu: return QStringLiteral("tianditu");
    case Service::AmapApi: return QStringLiteral("amapApi");
    case Service::AmapSite: return QStringLiteral("amapSite");
    case Service::Baidu: return QStringLiteral("baidu");
    case Service::Sogou: return QStringLiteral("sogou");
    case Service::Map360: return QStringLiteral("map360");
    case Service::Mapbar: return QStringLiteral("mapbar");
    case Service::Update: return QStringLiteral("update");
    }
    // Reached only by a number that is no enumerator. Without a default label above, a compiler
    // can warn when a new Service has no case.
    return {};
}

QString AppSettings::defaultHost(Service service)
{
    switch (service) {
    case Service::Tencent: return QStringLiteral("https://apis.map.qq.com");
    case Service::Tianditu: return QStringLiteral("https://api.tianditu.gov.cn");
    case Service::AmapApi: return QStringLiteral("https://webapi.amap.com");
    case Service::AmapSite: return QStringLiteral("https://www.amap.com");
    case Service::Baidu: return QStringLiteral("https://map.baidu.com");
    case Service::Sogou: return QStringLiteral("https://map.sogou.com");
    case Service::Map360: return QStringLiteral("https://map.so.com");
    case Service::Mapbar: return QStringLiteral("https://poi.mapbar.com");
    case Service::Update: return QStringLiteral("https://update.torvane.com");
    }
    return {};
}

QString AppSettings::host(Service service) const
{
    QString address = trimText(value(QStringLiteral("Hosts/") + hostKey(service), QString()));
    // A blank entry counts as unset here, whereas value() alone would hand back the empty text.
    if (address.isEmpty())
        address = defaultHost(service);
    // Runs for the default too, and takes off several slashes, so a path that begins with '/' can
    // be appended without doubling it.
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

namespace {

// Whether every line of the text is one an INI file holds: blank, a comment, a section or a
// key with its value.
bool looksLikeIni(QByteArray text)
{
    if (text.startsWith("\xEF\xBB\xBF")) // a byte order mark some editors write first
        text.remove(0, 3);
    for (const QByteArray &raw : text.split('\n')) {
        // Trimming also takes off the '\r' that splitting at '\n' leaves on lines with Windows
        // line ends.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.contains('='))
            continue;
        if (line.startsWith('[') && line.endsWith(']'))
            continue;
        return false;
    }
    return true;
}

} // namespace

AppSettings::FileProblem AppSettings::fileProblem() const
{
    const QFileInfo file(filePath_);
    // A missing file is no problem: it is the normal state before anything has been saved.
    if (!file.exists())
        return FileProblem::None;
    if (file.isDir())
        return FileProblem::Folder;
    QFile text(filePath_);
    if (!file.isReadable() || !text.open(QIODevice::ReadOnly))
        return FileProblem::NotReadable;
    // Either sign is enough: an error QSettings has recorded, or a single line that looksLikeIni()
    // does not accept.
    if (settings_->status() != QSettings::NoError || !looksLikeIni(text.readAll()))
        return FileProblem::NotSettings;
    return FileProblem::None;
}

QString AppSettings::readProblem() const
{
    QString why;
    switch (fileProblem()) {
    case FileProblem::None: return {};
    case FileProblem::Folder:
        why = QCoreApplication::translate("AppSettings", "它是一个文件夹");
        break;
    case FileProblem::NotReadable:
        why = QCoreApplication::translate("AppSettings", "没有读取权限");
        break;
    case FileProblem::NotSettings:
        why = QCoreApplication::translate("AppSettings", "文件格式不对");
        break;
    }
    return QCoreApplication::translate("AppSettings",
                                       "无法读取设置文件 %1（%2），各项设置按默认值使用")
        .arg(filePath_, why);
}

void AppSettings::sync()
{
    // QSettings::sync() returns nothing, so its outcome has to be read from status().
    settings_->sync();
    if (settings_->status() != QSettings::NoError)
        throw SettingsError("cannot write the settings file " + filePath_.toStdString());
}

} // namespace torvane
