// A run's request as the store keeps it.
#include "collection/RunRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace torvane {

QByteArray runRequestToJson(const RunRequest &request)
{
    QJsonArray ticked;
    for (const TickedCity &city : request.tickedCities)
        ticked.append(QJsonObject{{QStringLiteral("group"), city.group},
                                  {QStringLiteral("city"), city.city}});
    QJsonArray sources;
    for (const int source : request.sources)
        sources.append(source);
    // "source" is what older builds read: the first source.
    const QJsonObject object{
        {QStringLiteral("source"), request.sources.value(0)},
        {QStringLiteral("sources"), sources},
        {QStringLiteral("cities"), request.cityText},
        {QStringLiteral("ticked"), ticked},
        {QStringLiteral("keywords"), request.keywordText},
        {QStringLiteral("excludedTitleWords"), request.excludedTitleWords},
        {QStringLiteral("excludedAddressWords"), request.excludedAddressWords},
        {QStringLiteral("countyLevel"), request.countyLevel},
        {QStringLiteral("requireContact"), request.filters.requireContact},
        {QStringLiteral("noLandline"), request.filters.noLandline},
        {QStringLiteral("dedupByPhone"), request.filters.dedup == DedupMode::Phone},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RunRequest> runRequestFromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    RunRequest request;
    // A run kept by an older build has its one source only.
    for (const QJsonValue &value : object.value(QStringLiteral("sources")).toArray())
        request.sources.append(value.toInt());
    if (request.sources.isEmpty())
        request.sources.append(object.value(QStringLiteral("source")).toInt());
    request.cityText = object.value(QStringLiteral("cities")).toString();
    for (const QJsonValue &value : object.value(QStringLiteral("ticked")).toArray()) {
        const QJsonObject city = value.toObject();
        request.tickedCities.append({city.value(QStringLiteral("group")).toString(),
                                     city.value(QStringLiteral("city")).toString()});
    }
    request.keywordText = object.value(QStringLiteral("keywords")).toString();
    request.excludedTitleWords = object.value(QStringLiteral("excludedTitleWords")).toString();
    request.excludedAddressWords = object.value(QStringLiteral("excludedAddressWords")).toString();
    request.countyLevel = object.value(QStringLiteral("countyLevel")).toBool(true);
    request.filters.requireContact = object.value(QStringLiteral("requireContact")).toBool(true);
    request.filters.noLandline = object.value(QStringLiteral("noLandline")).toBool(false);
    request.filters.dedup = object.value(QStringLiteral("dedupByPhone")).toBool(false)
                                ? DedupMode::Phone
                                : DedupMode::FullRecord;
    return request;
}

bool sameRunInputs(const RunRequest &a, const RunRequest &b)
{
    return a.sources == b.sources && a.cityText == b.cityText && a.tickedCities == b.tickedCities &&
           a.keywordText == b.keywordText && a.excludedTitleWords == b.excludedTitleWords &&
           a.excludedAddressWords == b.excludedAddressWords && a.countyLevel == b.countyLevel;
}

} // namespace torvane
