// The merge of records into businesses: 200,000 records of the seven sources, made with a known
// truth (which business each record is of) and matched by a fresh BusinessMerger one record after
// the other. Figures: precision and recall over record pairs, the time of an add and of the
// longest one, and the whole rebuild from the stored rows.
//
// The records are made as the sources would store them side by side: each business is found by
// one to five sources, each writing its name, numbers, address and place its own way (full-width
// letters, blanks and dots, the branch in either bracket or left out, the address with or
// without its province, city and district, landlines in several shapes, an old number now and
// then, coordinates in the source's own datum up to 30 m off and one in a hundred 100-500 m
// off). Chains have many branches in a city and share a 400 number, some also their office's
// line; small shops of a common name ("兰州拉面") are different businesses in one city; names
// repeat from one city to the next; malls and towers put many businesses at one address. The
// rates were set from what the services' data is like before any figure was seen, and are not
// fitted to the merge's rules.
//
// MERGE_BENCH_RECORDS=20000 makes a quick run.
#include "BenchMain.h"

#include "merge/BusinessMerger.h"
#include "merge/Datum.h"
#include "merge/MergedBusiness.h"
#include "store/RecordWriter.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

using namespace torvane;

namespace {

constexpr int kDefaultRecords = 200000;
constexpr quint64 kSeed = 20260302;

int recordCount()
{
    if (const char *text = std::getenv("MERGE_BENCH_RECORDS")) {
        const int n = std::atoi(text);
        if (n > 0)
            return n;
    }
    return kDefaultRecords;
}

// ---- Random choices, the same with every standard library (its distributions are not).

class Dice {
public:
    explicit Dice(quint64 seed) : engine_(seed) {}
    double uniform() { return double(engine_() >> 11) * 0x1.0p-53; }
    int below(int n) { return int(engine_() % quint64(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(double p) { return uniform() < p; }
    template <typename List> auto pick(const List &items) -> decltype(items[0])
    {
        return items[below(int(items.size()))];
    }
    QChar pickChar(const QString &chars) { return chars.at(below(int(chars.size()))); }
    // An index, by the weights given.
    int weighted(const std::vector<double> &weights)
    {
        double total = 0;
        for (const double w : weights)
            total += w;
        double at = uniform() * total;
        for (size_t i = 0; i < weights.size(); ++i) {
            if ((at -= weights[i]) < 0)
                return int(i);
        }
        return int(weights.size()) - 1;
    }
    QString digits(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar(u'0' + below(10));
        return text;
    }
    template <typename T> void shuffle(std::vector<T> &items)
    {
        for (size_t i = items.size(); i > 1; --i)
            std::swap(items[i - 1], items[size_t(below(int(i)))]);
    }

private:
    std::mt19937_64 engine_;
};

QStringList words(const char *text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// ---- The cities.

struct Mall {
    QString name;
    QString address; // street and number
    LngLat place;
};

struct City {
    QString name;     // as the record's city column holds it
    QString province; // empty for the four municipalities
    QString areaCode;
    LngLat centre; // WGS-84
    double weight; // its share of the businesses
    QStringList districts;
    QStringList streets;
    std::vector<Mall> malls;
};

std::vector<City> cityTable()
{
    struct Row {
        const char *name;
        const char *province;
        const char *areaCode;
        double lng;
        double lat;
        double weight;
        const char *districts;
    };
    const Row rows[] = {
        {"广州市", "广东省", "020", 113.2644, 23.1291, 1.6,
         "天河区 越秀区 海珠区 荔湾区 白云区 番禺区"},
        {"深圳市", "广东省", "0755", 114.0579, 22.5431, 1.6, "福田区 罗湖区 南山区 宝安区 龙岗区"},
        {"北京市", "", "010", 116.4074, 39.9042, 1.8, "朝阳区 海淀区 东城区 西城区 丰台区"},
        {"上海市", "", "021", 121.4737, 31.2304, 1.8, "浦东新区 黄浦区 徐汇区 静安区 长宁区"},
        {"天津市", "", "022", 117.2010, 39.0842, 1.0, "和平区 河西区 南开区 河东区"},
        {"重庆市", "", "023", 106.5516, 29.5630, 1.2, "渝中区 江北区 南岸区 九龙坡区 沙坪坝区"},
        {"成都市", "四川省", "028", 104.0665, 30.5723, 1.3, "锦江区 青羊区 武侯区 成华区 金牛区"},
        {"杭州市", "浙江省", "0571", 120.1551, 30.2741, 1.2, "上城区 拱墅区 西湖区 滨江区"},
        {"武汉市", "湖北省", "027", 114.3055, 30.5928, 1.1, "江岸区 武昌区 洪山区 汉阳区"},
        {"西安市", "陕西省", "029", 108.9398, 34.3416, 1.0, "雁塔区 碑林区 新城区 莲湖区"},
        {"南京市", "江苏省", "025", 118.7969, 32.0603, 1.0, "玄武区 秦淮区 鼓楼区 建邺区"},
        {"长沙市", "湖南省", "0731", 112.9388, 28.2282, 0.8, "芙蓉区 天心区 岳麓区 开福区"},
        {"郑州市", "河南省", "0371", 113.6254, 34.7466, 0.8, "金水区 二七区 中原区 管城回族区"},
        {"济南市", "山东省", "0531", 117.1205, 36.6510, 0.7, "历下区 市中区 槐荫区 天桥区"},
        {"青岛市", "山东省", "0532", 120.3826, 36.0671, 0.7, "市南区 市北区 李沧区 崂山区"},
        {"沈阳市", "辽宁省", "024", 123.4315, 41.8057, 0.7, "和平区 沈河区 皇姑区 铁西区"},
        {"哈尔滨市", "黑龙江省", "0451", 126.5349, 45.8038, 0.6, "道里区 南岗区 香坊区 道外区"},
        {"昆明市", "云南省", "0871", 102.8329, 24.8801, 0.6, "五华区 盘龙区 官渡区 西山区"},
        {"厦门市", "福建省", "0592", 118.0894, 24.4798, 0.6, "思明区 湖里区 集美区 海沧区"},
        {"福州市", "福建省", "0591", 119.2965, 26.0745, 0.6, "鼓楼区 台江区 仓山区 晋安区"},
    };
    std::vector<City> cities;
    for (const Row &row : rows)
        cities.push_back({QString::fromUtf8(row.name),
                          QString::fromUtf8(row.province),
                          QString::fromLatin1(row.areaCode),
                          {row.lng, row.lat},
                          row.weight,
                          words(row.districts),
                          {},
                          {}});
    return cities;
}

const QStringList kStreetWords = words(
    "中山 解放 人民 建设 和平 新华 文化 胜利 光明 长江 黄河 东风 朝阳 青年 友谊 民主 健康 幸福 "
    "迎宾 滨江 沿江 环城 体育 学府 科技 工业 金融 湖滨 南京 北京 上海 广州 延安 西湖 天府 花园 "
    "公园 府前 站前 商业 育才 东湖 红旗 复兴 振兴 团结 华山 泰山");
const QStringList kStreetEnds = words("路 街 大道 东路 西路 南路 北路 一路 二路 中路");
const QStringList kMallEnds = words("广场 大厦 中心 商业城 国际中心 购物中心 天地");

// The characters of made-up names: two or three make a shop's own name.
const QString kNameChars =
    QString::fromUtf8("金福鑫华顺盛悦海龙凤祥和兴隆源泰嘉美佳康乐新天星月阳明丰富贵宏伟达通安平利"
                      "恒瑞晟鼎诚信益德仁义君豪锦绣翠松竹梅兰荣昌蓝绿红紫云山水江湖川东南西北春夏"
                      "秋冬宝玉晶辉光雅逸尚品优家百千万大小老好多众");
const QStringList kLatinNames =
    words("ABC MOMO KK V8 YOYO 3D Hello Q8 iShop LOFT U2 OK BOBO Mr.Lee JOJO 5G");

// Written between a shop's own name and its trade now and then.
const QStringList kNameMarks = words("· - ·");
const QStringList kFoodWords = words("酒家 饭店 川菜馆 湘菜馆 粤菜馆 茶餐厅 火锅 烧烤 面馆 饺子馆 "
                                     "私房菜 海鲜酒楼 小厨 餐厅 咖啡 奶茶 甜品 烘焙坊");
const QStringList kHotelWords = words("酒店 大酒店 宾馆 商务酒店 精品酒店 公寓 旅馆 客栈");
const QStringList kShopWords =
    words("五金建材 汽车维修 汽车美容 美容美发 口腔诊所 大药房 眼镜 花艺 家具 母婴用品 手机维修 "
          "文具 超市 水果 烟酒 茶行 服装 鞋业 灯饰 电器 健身 瑜伽 培训中心 幼儿园 宠物医院 摄影 "
          "婚纱摄影 洗衣 开锁");
const QStringList kCompanyWords =
    words("贸易 科技 装饰工程 物流 电子 餐饮管理 文化传媒 房地产经纪 建筑工程 机械设备 广告 "
          "信息技术 家政服务 劳务派遣");
const QStringList kCommonNames = words("兰州拉面 沙县小吃 黄焖鸡米饭 重庆小面 麻辣烫 水果店 "
                                       "便利店 理发店 五金店 快递驿站 早餐店 烟酒店 干洗店");

// ---- Chains.

struct Landline {
    QString areaCode;
    QString local;
    QString extension; // empty when none
};

struct Chain {
    QString name;
    QString branchWord; // what its branches' names end with
    double popularity;
    QString serviceNumber; // a 400 number, or empty
    bool officeLines;      // its office in each city has a line that its branches list too
};

std::vector<Chain> chainTable(Dice &dice)
{
    struct Row {
        const char *name;
        const char *branchWord;
        double popularity;
    };
    const Row rows[] = {
        {"肯德基", "店", 3},         {"麦当劳", "店", 3},           {"星巴克", "店", 2},
        {"海底捞火锅", "店", 1},     {"必胜客", "店", 1.5},         {"德克士", "店", 1.5},
        {"华莱士", "店", 2},         {"瑞幸咖啡", "店", 2.5},       {"喜茶", "店", 1},
        {"蜜雪冰城", "店", 2.5},     {"真功夫", "店", 1},           {"永和大王", "店", 1},
        {"如家酒店", "店", 1.5},     {"汉庭酒店", "店", 1.5},       {"7天连锁酒店", "店", 1.5},
        {"锦江之星", "店", 1},       {"全季酒店", "店", 1},         {"屈臣氏", "店", 1.5},
        {"名创优品", "店", 1.5},     {"永辉超市", "店", 1},         {"华润万家", "店", 1},
        {"美宜佳", "店", 2.5},       {"全家FamilyMart", "店", 1.5}, {"7-Eleven便利店", "店", 2},
        {"中国移动", "营业厅", 1.5}, {"顺丰速运", "营业部", 2},     {"中国平安保险", "营业部", 1},
        {"新东方", "校区", 1},       {"学而思", "校区", 1},         {"链家", "店", 2},
        {"周黑鸭", "店", 1.5},       {"绝味鸭脖", "店", 2},         {"中国人寿", "分公司", 0.5},
    };
    std::vector<Chain> chains;
    for (const Row &row : rows) {
        Chain c{QString::fromUtf8(row.name), QString::fromUtf8(row.branchWord), row.popularity,
                QString(), dice.chance(0.15)};
        if (dice.chance(0.6))
            c.serviceNumber = QStringLiteral("400") + dice.digits(7);
        chains.push_back(std::move(c));
    }
    return chains;
}

// ---- The sources, and how each writes what it finds.

struct Source {
    QString label;
    SourceCoordinates coordinates;
    double coverage;            // how likely it is to be among a business's finders
    double fullWidthBrackets;   // "（天河店）" rather than "(天河店)"
    double fullWidthLetters;    // "ＫＦＣ" rather than "KFC"
    std::vector<double> prefix; // province+city+district, city+district, district, none
    int landlineShape;          // the shape it writes most
    QString separator;          // between the numbers of its phone column
};

std::vector<Source> sourceTable()
{
    using D = CoordinateDatum;
    return {
        {QStringLiteral("高德"), {D::Gcj02}, 0.85, 0.1, 0.05, {0.1, 0.2, 0.2, 0.5}, 0, ";"},
        {QStringLiteral("360"), {D::None}, 0.35, 0.6, 0.3, {0.3, 0.3, 0.2, 0.2}, 0, ","},
        {QStringLiteral("百度"), {D::Bd09}, 0.85, 0.3, 0.1, {0.5, 0.3, 0.1, 0.1}, 1, ","},
        {QStringLiteral("搜狗"), {D::None}, 0.3, 0.7, 0.4, {0.3, 0.3, 0.2, 0.2}, 2, " "},
        {QStringLiteral("腾讯"), {D::Gcj02, true}, 0.6, 0.2, 0.1, {0.4, 0.3, 0.1, 0.2}, 0, ";"},
        {QStringLiteral("图吧"), {D::None}, 0.25, 0.6, 0.4, {0.2, 0.4, 0.2, 0.2}, 2, "/"},
        {QStringLiteral("天地图"), {D::Wgs84}, 0.3, 0.4, 0.2, {0.6, 0.2, 0.1, 0.1}, 1, ";"},
    };
}

// The program's own way from a record's coordinate texts to its place goes through these.
CoordinatesOfSource coordinatesOf(const std::vector<Source> &sources)
{
    return [sources](const QString &label) {
        for (const Source &s : sources) {
            if (s.label == label)
                return s.coordinates;
        }
        return SourceCoordinates{};
    };
}

// ---- The businesses as they are.

enum class Kind { Shop, Hotel, Company, Chain, Common };

struct Business {
    int city = 0;
    int district = 0;
    Kind kind = Kind::Shop;
    QString prefix; // the city before a company's name
    QString own;    // its own name, or the chain's
    QString trade;  // what it is: "大酒店", "五金建材", ...
    QString suffix; // "有限公司"
    QString branch; // empty when none
    bool latin = false;
    QString street; // street and number
    QString extra;  // building, floor, room
    LngLat place;
    QStringList mobiles;
    std::vector<Landline> landlines;
    int chain = -1;
    std::optional<Landline> officeLine;
};

QString fullWidth(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c.unicode() > 0x20 && c.unicode() < 0x7f)
            c = QChar(char16_t(c.unicode() + 0xfee0));
    }
    return out;
}

bool hasAscii(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

LngLat offsetBy(LngLat p, double metres, double angle)
{
    constexpr double kMetresPerDegree = 111320.0;
    return {p.lng + metres * std::cos(angle) /
                        (kMetresPerDegree * std::cos(p.lat * std::numbers::pi / 180.0)),
            p.lat + metres * std::sin(angle) / kMetresPerDegree};
}

LngLat randomAround(Dice &dice, LngLat centre, double radiusMetres)
{
    return offsetBy(centre, radiusMetres * std::sqrt(dice.uniform()),
                    dice.uniform() * 2 * std::numbers::pi);
}

QString mobileNumber(Dice &dice)
{
    static const QString second = QStringLiteral("35789");
    return QStringLiteral("1") + dice.pickChar(second) + dice.digits(9);
}

Landline landlineOf(Dice &dice, const City &city)
{
    return {city.areaCode, QChar(u'2' + dice.below(7)) + dice.digits(7), {}};
}

// The district a place lies in: each takes a sector around the centre.
int districtOf(const City &c, LngLat p)
{
    const double angle = std::atan2(p.lat - c.centre.lat, p.lng - c.centre.lng) + std::numbers::pi;
    const int n = int(c.districts.size());
    return std::min(n - 1, int(angle / (2 * std::numbers::pi) * n));
}

class World {
public:
    explicit World(Dice &dice);
    Business business();

    std::vector<City> cities;
    std::vector<Chain> chains;

private:
    QString ownName()
    {
        QString name;
        const int length = dice_.chance(0.15) ? 3 : 2;
        for (int i = 0; i < length; ++i)
            name += dice_.pickChar(kNameChars);
        return name;
    }
    int streetNumber() { return 1 + int(std::pow(dice_.uniform(), 2.0) * 800); }
    QString addressOn(const QString &street)
    {
        return street + QString::number(streetNumber()) + QStringLiteral("号");
    }
    // Somewhere in the city: most in the centre, many in the wider city.
    LngLat placeIn(const City &c)
    {
        return randomAround(dice_, c.centre, dice_.chance(0.55) ? 4000 : 14000);
    }
    const Mall *mallIn(const City &c) { return &c.malls[size_t(dice_.below(int(c.malls.size())))]; }
    // A branch of the chain not yet in the city, and where it is: in a mall, on a street or in
    // a district, each naming it.
    QString newBranch(const Business &b, const Mall **mall, QString *street, LngLat *place);

    Dice &dice_;
    std::vector<double> cityWeights_;
    std::vector<double> chainWeights_;
    std::vector<QSet<QString>> branchesTaken_;  // by chain and city
    std::vector<Landline> officeLines_;         // by chain and city
    std::vector<std::vector<QString>> names_;   // by city, the made-up names
    std::vector<std::vector<QString>> mobiles_; // by city
};

World::World(Dice &dice) : cities(cityTable()), chains(chainTable(dice)), dice_(dice)
{
    for (City &c : cities) {
        QSet<QString> taken;
        while (c.streets.size() < 40) {
            const QString street = dice_.pick(kStreetWords) + dice_.pick(kStreetEnds);
            if (!taken.contains(street)) {
                taken.insert(street);
                c.streets << street;
            }
        }
        for (int i = 0; i < 15; ++i)
            c.malls.push_back({ownName() + dice_.pick(kMallEnds), addressOn(dice_.pick(c.streets)),
                               randomAround(dice_, c.centre, 5000)});
        cityWeights_.push_back(c.weight);
    }
    for (const Chain &c : chains)
        chainWeights_.push_back(c.popularity);
    branchesTaken_.resize(chains.size() * cities.size());
    officeLines_.resize(chains.size() * cities.size());
    names_.resize(cities.size());
    mobiles_.resize(cities.size());
}

QString World::newBranch(const Business &b, const Mall **mall, QString *street, LngLat *place)
{
    const City &c = cities[size_t(b.city)];
    QSet<QString> &taken = branchesTaken_[size_t(b.chain) * cities.size() + size_t(b.city)];
    static const QStringList ordinals = words("二 三 四 五 六 七 八");
    for (int attempt = 0;; ++attempt) {
        QString where;
        *mall = nullptr;
        street->clear();
        *place = placeIn(c);
        const int way = dice_.below(10);
        if (way < 5) {
            *street = dice_.pick(c.streets);
            where = *street;
        } else if (way < 8) {
            *mall = mallIn(c);
            *place = (*mall)->place;
            where = (*mall)->name;
        } else {
            // 天河区 names its branch 天河店, 浦东新区 浦东店.
            where = c.districts.at(districtOf(c, *place));
            where.chop(where.endsWith(QStringLiteral("新区")) ? 2 : 1);
        }
        if (attempt > 10)
            where += dice_.pick(ordinals);
        const QString branch = where + chains[size_t(b.chain)].branchWord;
        if (!taken.contains(branch)) {
            taken.insert(branch);
            return branch;
        }
    }
}

Business World::business()
{
    Business b;
    b.city = dice_.weighted(cityWeights_);
    const City &c = cities[size_t(b.city)];
    b.kind = Kind(dice_.weighted({0.45, 0.12, 0.16, 0.19, 0.08}));
    const Mall *mall = nullptr;
    QString street = dice_.pick(c.streets);
    bool placed = false;

    switch (b.kind) {
    case Kind::Shop:
    case Kind::Hotel:
    case Kind::Company:
        if (b.kind == Kind::Company) {
            b.prefix = c.name;
            b.trade = dice_.pick(kCompanyWords);
            b.suffix = QStringLiteral("有限公司");
        } else if (b.kind == Kind::Hotel) {
            b.trade = dice_.pick(kHotelWords);
        } else {
            b.trade = dice_.chance(0.4) ? dice_.pick(kFoodWords) : dice_.pick(kShopWords);
        }
        b.latin = b.kind != Kind::Company && dice_.chance(0.08);
        b.own = b.latin ? dice_.pick(kLatinNames) : ownName();
        if (b.kind != Kind::Company) {
            // Now and then the name of a shop of another city.
            const int other = dice_.below(int(cities.size()));
            if (dice_.chance(0.04) && other != b.city && !names_[size_t(other)].empty()) {
                b.own = dice_.pick(names_[size_t(other)]);
                b.trade.clear();
                b.latin = hasAscii(b.own);
                b.kind = Kind::Shop;
            } else {
                names_[size_t(b.city)].push_back(b.own + b.trade);
            }
        }
        if (dice_.chance(0.2))
            mall = mallIn(c);
        break;
    case Kind::Chain: {
        b.chain = dice_.weighted(chainWeights_);
        b.own = chains[size_t(b.chain)].name;
        b.latin = hasAscii(b.own);
        QString on;
        b.branch = newBranch(b, &mall, &on, &b.place);
        placed = true;
        if (!on.isEmpty())
            street = on;
        break;
    }
    case Kind::Common:
        b.own = dice_.pick(kCommonNames);
        b.branch = street + QStringLiteral("店"); // what a service calls it when it tells it apart
        break;
    }

    // Where it is; a mall or tower puts many businesses at one address.
    if (mall) {
        b.place = randomAround(dice_, mall->place, 60);
        b.district = districtOf(c, mall->place);
        b.street = mall->address;
        b.extra = mall->name;
        if (dice_.chance(0.3))
            b.extra += QStringLiteral("B1层");
        else
            b.extra += QString::number(dice_.between(1, 8)) + QStringLiteral("楼") +
                       QString::number(dice_.between(1, 8)) + QString::number(dice_.between(0, 3)) +
                       QString::number(dice_.between(1, 9));
    } else {
        if (!placed)
            b.place = placeIn(c);
        b.district = districtOf(c, b.place);
        b.street = addressOn(street);
        switch (dice_.below(10)) {
        case 0:
            b.extra = QString::number(dice_.between(1, 30)) + QStringLiteral("栋") +
                      QString::number(dice_.between(101, 2505));
            break;
        case 1: b.extra = QString::number(dice_.between(1, 5)) + QStringLiteral("楼"); break;
        case 2:
            if (b.kind == Kind::Company)
                b.extra = ownName() + QStringLiteral("大厦") +
                          QString::number(dice_.between(2, 30)) + QStringLiteral("层");
            break;
        case 3: b.extra = QString::number(dice_.between(1, 60)) + QStringLiteral("号铺"); break;
        default: break;
        }
    }

    // Its numbers.
    double mobile = 0.5, landline = 0.65;
    switch (b.kind) {
    case Kind::Chain:
        mobile = 0.2;
        landline = 0.8;
        break;
    case Kind::Common:
        mobile = 0.7;
        landline = 0.2;
        break;
    case Kind::Company:
        mobile = 0.45;
        landline = 0.75;
        break;
    default: break;
    }
    std::vector<QString> &cityMobiles = mobiles_[size_t(b.city)];
    if (dice_.chance(mobile)) {
        // An owner with more than one business, now and then.
        if (b.kind != Kind::Chain && !cityMobiles.empty() && dice_.chance(0.01))
            b.mobiles << dice_.pick(cityMobiles);
        else
            b.mobiles << mobileNumber(dice_);
        if (dice_.chance(0.1))
            b.mobiles << mobileNumber(dice_);
    }
    if (dice_.chance(landline)) {
        Landline l = landlineOf(dice_, c);
        if (b.kind == Kind::Company && dice_.chance(0.15))
            l.extension = QString::number(dice_.between(800, 8999));
        b.landlines.push_back(l);
        if (dice_.chance(0.1))
            b.landlines.push_back(landlineOf(dice_, c));
    }
    for (const QString &m : std::as_const(b.mobiles))
        cityMobiles.push_back(m);
    if (b.chain >= 0 && chains[size_t(b.chain)].officeLines) {
        Landline &office = officeLines_[size_t(b.chain) * cities.size() + size_t(b.city)];
        if (office.local.isEmpty())
            office = landlineOf(dice_, c);
        b.officeLine = office;
    }
    return b;
}

// ---- One source's record of a business.

QString writtenLandline(Dice &dice, const Source &source, const Landline &l)
{
    int shape = dice.chance(0.7) ? source.landlineShape : dice.below(3);
    if (!l.extension.isEmpty() && dice.chance(0.5))
        shape = dice.chance(0.5) ? 3 : 4;
    switch (shape) {
    case 1: return u'(' + l.areaCode + u')' + l.local;
    case 2: return l.areaCode + l.local;
    case 3: return l.areaCode + u'-' + l.local + u'-' + l.extension;
    case 4: return l.areaCode + u'-' + l.local + QStringLiteral("转") + l.extension;
    default: return l.areaCode + u'-' + l.local;
    }
}

QString writtenServiceNumber(Dice &dice, const QString &digits)
{
    if (dice.chance(0.5))
        return digits;
    return digits.left(3) + u'-' + digits.mid(3, 3) + u'-' + digits.mid(6);
}

class Writer {
public:
    Writer(const World &world, Dice &dice) : world_(world), dice_(dice) {}
    StoredRecord record(const Business &b, const Source &s);

private:
    QString title(const Business &b, const Source &s);
    QString address(const Business &b, const Source &s);

    const World &world_;
    Dice &dice_;
};

QString Writer::title(const Business &b, const Source &s)
{
    const City &c = world_.cities[size_t(b.city)];
    QString prefix = b.prefix;
    QString own = b.own;
    QString trade = b.trade;
    QString suffix = b.suffix;
    if (b.kind == Kind::Company) {
        if (dice_.chance(0.2))
            prefix.clear();
        if (dice_.chance(0.1))
            suffix.clear();
    } else if (b.kind != Kind::Chain && dice_.chance(0.03)) {
        prefix = c.name.chopped(1); // "广州" before a shop's name
    }
    if (b.kind == Kind::Hotel && dice_.chance(0.04)) {
        if (trade == QStringLiteral("酒店"))
            trade = QStringLiteral("大酒店");
        else if (trade == QStringLiteral("大酒店"))
            trade = QStringLiteral("酒店");
    }
    if (b.latin && dice_.chance(0.3))
        own += u' ';
    else if (!trade.isEmpty() && dice_.chance(0.06))
        own += dice_.pick(kNameMarks);
    QString text = prefix + own + trade + suffix;
    if (!b.branch.isEmpty() && dice_.chance(b.kind == Kind::Common ? 0.4 : 0.8)) {
        QString branch = b.branch;
        if (branch.endsWith(u'店') && !branch.endsWith(QStringLiteral("分店")) &&
            dice_.chance(0.02))
            branch.insert(branch.size() - 1, u'分');
        if (dice_.chance(s.fullWidthBrackets))
            text += QStringLiteral("（") + branch + QStringLiteral("）");
        else
            text += u'(' + branch + u')';
    }
    if (hasAscii(text) && dice_.chance(s.fullWidthLetters))
        text = fullWidth(text);
    return text;
}

QString Writer::address(const Business &b, const Source &s)
{
    if (dice_.chance(0.04))
        return {};
    const City &c = world_.cities[size_t(b.city)];
    QString core = b.street;
    if (dice_.chance(0.05))
        core.chop(1); // without its 号
    if (!b.extra.isEmpty() && dice_.chance(0.7))
        core += b.extra;
    if (dice_.chance(0.08))
        core += QStringLiteral("(近") + dice_.pick(c.streets) + u')';
    if (dice_.chance(0.05))
        core = fullWidth(core);
    const QString &district = c.districts.at(b.district);
    switch (dice_.weighted(s.prefix)) {
    case 0: return c.province + c.name + district + core;
    case 1: return c.name + district + core;
    case 2: return district + core;
    default: return core;
    }
}

StoredRecord Writer::record(const Business &b, const Source &s)
{
    const City &c = world_.cities[size_t(b.city)];
    StoredRecord r;
    r.createTime = QStringLiteral("2026-03-02 10:00:00");
    r.title = title(b, s);
    r.address = address(b, s);
    r.city = c.name;
    r.keyword = QStringLiteral("商家");
    r.datasource = s.label;

    // Each number is left out now and then, or is an old one the source still lists.
    QStringList mobiles;
    for (const QString &m : b.mobiles) {
        if (dice_.chance(0.8))
            mobiles << (dice_.chance(0.03) ? mobileNumber(dice_) : m);
    }
    QStringList phones;
    for (const Landline &l : b.landlines) {
        if (dice_.chance(0.8))
            phones << writtenLandline(dice_, s, dice_.chance(0.03) ? landlineOf(dice_, c) : l);
    }
    if (b.chain >= 0) {
        const Chain &chain = world_.chains[size_t(b.chain)];
        if (!chain.serviceNumber.isEmpty() && dice_.chance(0.5))
            phones << writtenServiceNumber(dice_, chain.serviceNumber);
    }
    if (b.officeLine && dice_.chance(0.3))
        phones << writtenLandline(dice_, s, *b.officeLine);
    r.mobile = mobiles.join(u' ');
    r.phone = phones.join(s.separator);

    if (s.coordinates.datum != CoordinateDatum::None) {
        // A few metres off; now and then put at the street or the block instead.
        LngLat p = randomAround(dice_, b.place, 30);
        if (dice_.chance(0.01))
            p = offsetBy(b.place, 100 + dice_.uniform() * 400,
                         dice_.uniform() * 2 * std::numbers::pi);
        const LngLat given = fromWgs84(s.coordinates.datum, p);
        const QString lng = QString::number(given.lng, 'f', 6);
        const QString lat = QString::number(given.lat, 'f', 6);
        r.x = s.coordinates.latitudeFirst ? lat : lng;
        r.y = s.coordinates.latitudeFirst ? lng : lat;
    }
    return r;
}

// ---- The records in the order of their ids, with the truth.

struct Dataset {
    std::vector<StoredRecord> rows; // the record of id n at n - 1
    std::vector<int> truth;         // the business of each row
    std::vector<MergeInput> inputs; // what the merge reads of each row
    CoordinatesOfSource coordinates;
    int businesses = 0;
    int cities = 0;
};

Dataset makeDataset(int records)
{
    Dice dice(kSeed);
    World world(dice);
    Writer writer(world, dice);
    const std::vector<Source> sources = sourceTable();
    std::vector<double> coverage;
    for (const Source &s : sources)
        coverage.push_back(s.coverage);

    struct Found {
        StoredRecord row;
        int business;
    };
    // What each source finds, by city.
    std::vector<std::vector<std::vector<Found>>> found(
        sources.size(), std::vector<std::vector<Found>>(world.cities.size()));
    Dataset data;
    int made = 0;
    while (made < records) {
        const Business b = world.business();
        const int finders =
            std::min(1 + dice.weighted({0.3, 0.25, 0.2, 0.15, 0.1}), records - made);
        std::vector<double> left = coverage;
        for (int i = 0; i < finders; ++i) {
            const int s = dice.weighted(left);
            left[size_t(s)] = 0;
            found[size_t(s)][size_t(b.city)].push_back(
                {writer.record(b, sources[size_t(s)]), data.businesses});
        }
        made += finders;
        ++data.businesses;
    }

    // The sources collect side by side, city after city in the run's order, each finding a
    // city's businesses in an order of its own; the store takes their records as they come.
    std::vector<std::vector<Found>> streams(sources.size());
    for (size_t s = 0; s < sources.size(); ++s) {
        for (std::vector<Found> &inCity : found[s]) {
            dice.shuffle(inCity);
            for (Found &f : inCity)
                streams[s].push_back(std::move(f));
        }
    }
    std::vector<size_t> next(sources.size(), 0);
    std::vector<double> remaining(sources.size());
    data.rows.reserve(size_t(records));
    data.truth.reserve(size_t(records));
    for (int i = 0; i < records; ++i) {
        for (size_t s = 0; s < sources.size(); ++s)
            remaining[s] = double(streams[s].size() - next[s]);
        const size_t s = size_t(dice.weighted(remaining));
        Found &f = streams[s][next[s]++];
        data.rows.push_back(std::move(f.row));
        data.truth.push_back(f.business);
    }

    data.coordinates = coordinatesOf(sources);
    data.inputs.reserve(data.rows.size());
    for (size_t i = 0; i < data.rows.size(); ++i)
        data.inputs.push_back(mergeInputOf(qint64(i) + 1, data.rows[i], data.coordinates));
    data.cities = int(world.cities.size());
    return data;
}

const Dataset &dataset(int records)
{
    static std::unique_ptr<Dataset> data;
    if (!data || int(data->rows.size()) != records)
        data = std::make_unique<Dataset>(makeDataset(records));
    return *data;
}

// ---- How well the merge matches the truth, over pairs of records.

struct Accuracy {
    double truthPairs = 0;  // pairs of one business by the truth
    double mergedPairs = 0; // pairs the merge put in one business
    double bothPairs = 0;
    int mergedBusinesses = 0;
    size_t possible = 0;     // possible duplicates left open
    size_t possibleSame = 0; // of them one business by the truth
    double precision() const { return mergedPairs > 0 ? bothPairs / mergedPairs : 1.0; }
    double recall() const { return truthPairs > 0 ? bothPairs / truthPairs : 1.0; }
};

double pairsOf(qint64 n)
{
    return double(n) * double(n - 1) / 2;
}

Accuracy accuracyOf(const BusinessMerger &merger, const std::vector<int> &truth)
{
    std::unordered_map<int, qint64> byTruth;
    std::unordered_map<qint64, qint64> byMerge;
    std::unordered_map<quint64, qint64> byBoth;
    for (size_t i = 0; i < truth.size(); ++i) {
        const qint64 business = merger.businessOf(qint64(i) + 1);
        ++byTruth[truth[i]];
        ++byMerge[business];
        ++byBoth[(quint64(quint32(truth[i])) << 32) | quint32(business)];
    }
    Accuracy a;
    for (const auto &[business, n] : byTruth)
        a.truthPairs += pairsOf(n);
    for (const auto &[business, n] : byMerge)
        a.mergedPairs += pairsOf(n);
    for (const auto &[cell, n] : byBoth)
        a.bothPairs += pairsOf(n);
    a.mergedBusinesses = int(byMerge.size());
    const auto open = merger.possiblePairs();
    a.possible = open.size();
    for (const auto &[first, second] : open) {
        if (truth[size_t(first - 1)] == truth[size_t(second - 1)])
            ++a.possibleSame;
    }
    return a;
}

// ---- The benchmarks.

struct Figures {
    int records = 0;
    int businesses = 0;
    int cities = 0;
    Accuracy accuracy;
    double addMicros = 0;      // a record, on average
    double longestMicros = 0;  // the longest add
    double p999Micros = 0;     // 999 adds in 1,000 take no longer
    double rebuildSeconds = 0; // from the stored rows
};
Figures figures;

// Each record added to a fresh merger in the order of the ids, each add timed by itself.
void BM_MergeAdd(benchmark::State &state)
{
    const Dataset &data = dataset(int(state.range(0)));
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros(data.inputs.size());
    for (auto _ : state) {
        auto merger = std::make_unique<BusinessMerger>();
        double total = 0;
        for (size_t i = 0; i < data.inputs.size(); ++i) {
            const auto start = Clock::now();
            merger->add(data.inputs[i]);
            const double took =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            micros[i] = took;
            total += took;
        }
        state.SetIterationTime(total / 1e6);
        figures.accuracy = accuracyOf(*merger, data.truth);
        figures.addMicros = total / double(data.inputs.size());
    }
    std::vector<double> sorted = micros;
    std::sort(sorted.begin(), sorted.end());
    figures.records = int(data.inputs.size());
    figures.businesses = data.businesses;
    figures.cities = data.cities;
    figures.longestMicros = sorted.empty() ? 0 : sorted.back();
    figures.p999Micros = sorted.empty() ? 0 : sorted[size_t(double(sorted.size() - 1) * 0.999)];
    const Accuracy &a = figures.accuracy;
    state.counters["precision"] = a.precision();
    state.counters["recall"] = a.recall();
    state.counters["us/record"] = figures.addMicros;
    state.counters["longest_us"] = figures.longestMicros;
    state.counters["p99.9_us"] = figures.p999Micros;
    state.counters["businesses"] = a.mergedBusinesses;
    state.counters["possible"] = double(a.possible);
}
BENCHMARK(BM_MergeAdd)
    ->Arg(recordCount())
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The whole merge made again from the stored rows: what the merge reads of each, then the add.
void BM_MergeRebuild(benchmark::State &state)
{
    const Dataset &data = dataset(int(state.range(0)));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto merger = std::make_unique<BusinessMerger>();
        for (size_t i = 0; i < data.rows.size(); ++i)
            merger->add(mergeInputOf(qint64(i) + 1, data.rows[i], data.coordinates));
        benchmark::DoNotOptimize(merger->recordCount());
        figures.rebuildSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        merger.reset();
        state.ResumeTiming();
    }
    state.counters["rebuild_s"] = figures.rebuildSeconds;
}
BENCHMARK(BM_MergeRebuild)->Arg(recordCount())->Unit(benchmark::kSecond)->Iterations(1);

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void summary(const bench::Results &)
{
    const Figures &f = figures;
    const Accuracy &a = f.accuracy;
    const double rebuildSeconds = f.rebuildSeconds;
    std::printf("Merge of %d records of 7 sources in %d cities, %d businesses by the truth, %d by "
                "the merge\n",
                f.records, f.cities, f.businesses, a.mergedBusinesses);
    std::printf("Precision %.4f (goal >= 0.99, %s), recall %.4f (goal >= 0.95, %s) over record "
                "pairs: %.0f pairs of one business by the truth, %.0f by the merge, %.0f by "
                "both\n",
                a.precision(), verdict(a.precision() >= 0.99), a.recall(),
                verdict(a.recall() >= 0.95), a.truthPairs, a.mergedPairs, a.bothPairs);
    std::printf("Possible duplicates left to the user: %zu pairs, %zu of them one business by the "
                "truth\n",
                a.possible, a.possibleSame);
    std::printf("Add: %.2f us a record (goal <= 20 us, %s); longest add %.0f us, 99.9%% within "
                "%.0f us\n",
                f.addMicros, verdict(f.addMicros <= 20), f.longestMicros, f.p999Micros);
    std::printf("Rebuild of %d records from the stored rows: %.2f s (goal < 10 s, %s)\n", f.records,
                rebuildSeconds, verdict(rebuildSeconds > 0 && rebuildSeconds < 10));
}

const bool registered = [] {
    bench::setSummary(summary);
    return true;
}();

} // namespace
