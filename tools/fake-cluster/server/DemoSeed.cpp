#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "../FakeCluster.h"
#include "Json.h"

namespace fakecluster {

namespace {

constexpr std::int64_t kGb = 1LL << 30;
constexpr std::int64_t kMb = 1LL << 20;

const std::array kCities = {"北京", "上海", "广州", "深圳", "杭州", "成都", "武汉", "西安", "南京", "重庆"};
const std::array kSurnames = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
const std::array kGivenNames = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "艳", "勇", "军", "杰", "婷"};
struct Product {
    const char* name;
    const char* category;
    const char* description;
};

// Categories are codes, as a shop's catalogue keeps them; the tag carries the name shoppers see.
const std::array kCategories = {std::pair{"electronics", "数码"}, std::pair{"computers", "电脑"},
                                std::pair{"home", "家居"},        std::pair{"sports", "运动"},
                                std::pair{"food", "食品"},        std::pair{"office", "办公"}};
const std::array kProducts = {
    Product{"无线蓝牙耳机", "electronics", "蓝牙 5.3 连接稳定，单次续航 8 小时，通勤路上轻巧便携。"},
    Product{"机械键盘", "computers",
            "出厂前逐键测试：打一遍 The quick brown fox jumps over the lazy dog，每个字母都清脆利落。"},
    Product{"智能手表", "electronics", "心率、睡眠与运动全天监测，支持消息提醒。"},
    Product{"保温杯", "home", "316 不锈钢内胆，12 小时保温保冷。"},
    Product{"双肩背包", "sports", "防泼水面料，可放 15.6 英寸笔记本电脑。"},
    Product{"空气净化器", "home", "H13 级滤网，适用面积 60 平方米。"},
    Product{"电动牙刷", "home", "声波震动，五档清洁模式，充一次电用 30 天。"},
    Product{"运动跑鞋", "sports", "轻量缓震中底，适合日常慢跑。"},
    Product{"咖啡豆", "food", "中度烘焙，带坚果与焦糖风味。"},
    Product{"护眼台灯", "office", "无频闪，色温可调，适合夜间阅读。"},
    Product{"移动电源", "electronics", "20000 毫安时，支持快充，可随身带上飞机。"},
    Product{"降噪耳机", "electronics", "主动降噪，长途飞行也能安静入睡。"}};
// Reviews with the stars their writers gave. Every review that says "great" gives five stars, so a
// nested query for both finds the same products whether or not each review is matched on its own.
const std::array kReviews = {std::pair{"物流很快，包装完好", 5},
                             std::pair{"Great quality, would buy again", 5},
                             std::pair{"和描述一致，性价比高", 4},
                             std::pair{"Good, but shipping took a week", 3},
                             std::pair{"用了一个月，有点小瑕疵", 3},
                             std::pair{"质量一般，客服态度不错", 2},
                             std::pair{"Great gift, my family loves it", 5}};
const std::array kLevels = {"INFO", "INFO", "INFO", "WARN", "ERROR", "DEBUG"};
const std::array kMessages = {"用户登录成功",     "订单创建完成",         "支付回调超时，正在重试",
                              "库存同步完成",     "缓存未命中，回源查询", "接口响应缓慢",
                              "定时任务执行完毕", "数据库连接池已满"};
const std::array kTitles = {"分布式搜索引擎入门", "倒排索引的原理", "如何设计分片数量", "集群健康状态解读",
                            "冷热数据分层实践",   "中文分词器对比", "慢查询排查指南",   "索引生命周期管理"};

template <class Array>
const char* pick(std::mt19937& random, const Array& values) {
    return values[random() % values.size()];
}

std::string isoDate(int day, int second) {
    char text[40];
    std::snprintf(text, sizeof text, "2024-06-%02dT%02d:%02d:%02d.000Z", day, second / 3600 % 24,
                  second / 60 % 60, second % 60);
    return text;
}

std::string personName(std::mt19937& random) {
    return std::string(pick(random, kSurnames)) + pick(random, kGivenNames) +
           (random() % 2 == 0 ? pick(random, kGivenNames) : "");
}

NodeSpec demoNode(const char* name, const char* ip, const char* roles, bool master, int heapPercent,
                  int ramPercent, int diskPercent, int cpu, double load) {
    NodeSpec node;
    node.name = name;
    node.ip = ip;
    node.roles = roles;
    node.master = master;
    node.heapMaxBytes = 8 * kGb;
    node.heapUsedBytes = node.heapMaxBytes * heapPercent / 100;
    node.ramMaxBytes = 32 * kGb;
    node.ramUsedBytes = node.ramMaxBytes * ramPercent / 100;
    node.diskTotalBytes = 1024 * kGb;
    node.diskUsedBytes = node.diskTotalBytes * diskPercent / 100;
    node.cpu = cpu;
    node.load1m = load * 1.2;
    node.load5m = load;
    node.load15m = load * 0.8;
    node.fielddataBytes = 12 * kMb + heapPercent * 1000;
    node.queryCacheBytes = 48 * kMb + ramPercent * 5000;
    node.requestCacheBytes = 3 * kMb + cpu * 7000;
    node.segmentsMemoryBytes = 0;
    node.segmentsCount = 120 + heapPercent;
    return node;
}

}  // namespace

void FakeCluster::seedDemo() {
    setNodes({demoNode("es-node-1", "10.0.1.11", "cdfhilmrstw", true, 45, 62, 38, 12, 1.18),
              demoNode("es-node-2", "10.0.1.12", "cdfhilmrstw", false, 71, 78, 64, 37, 2.41),
              demoNode("es-node-3", "10.0.1.13", "dir", false, 86, 91, 88, 81, 5.73)});
    const auto ids = nodeIds();
    std::mt19937 random(20240601);

    createIndex("products",
                {3,
                 1,
                 R"({"index":{"refresh_interval":"1s"}})",
                 R"({"properties":{"name":{"type":"text"},"status":{"type":"keyword"},)"
                 R"("category":{"type":"keyword"},"description":{"type":"text"},)"
                 R"("price":{"type":"double"},"stock":{"type":"integer"},"tags":{"type":"keyword"},)"
                 R"("quantity":{"type":"integer"},"rating":{"type":"float"},)"
                 R"("created_at":{"type":"date"},"comments":{"type":"nested","properties":{)"
                 R"("user":{"type":"keyword"},"text":{"type":"text"},"rating":{"type":"integer"}}}}})",
                 {"shop"},
                 std::nullopt,
                 false});
    addDocuments("products", 1200, [&](std::size_t i) {
        // As many draws from the generator as before, so every later index seeds the same documents.
        const Product& product = kProducts[random() % kProducts.size()];
        const auto category = std::find_if(kCategories.begin(), kCategories.end(), [&](const auto& entry) {
            return std::string_view(entry.first) == product.category;
        });
        Json doc = Json::object();
        doc["name"] = std::string(product.name) + " " + std::to_string(i % 7 + 1) + "代";
        doc["status"] = random() % 10 == 0 ? "inactive" : "active";
        doc["category"] = product.category;
        doc["description"] = product.description;
        doc["price"] = static_cast<double>(random() % 200000) / 100.0;
        doc["stock"] = random() % 500;
        doc["tags"] = Json::array({category->second, random() % 4 == 0 ? "新品" : "热卖"});
        doc["quantity"] = random() % 50 + 1;
        doc["rating"] = static_cast<double>(random() % 41 + 10) / 10.0;
        doc["created_at"] = isoDate(static_cast<int>(i % 28) + 1, static_cast<int>(random() % 86400));
        Json comments = Json::array();
        for (std::size_t k = 0; k < i % 4; ++k) {
            const auto& [text, stars] = kReviews[(i + k * 3) % kReviews.size()];
            comments.push_back({{"user", std::string(kSurnames[(i + k) % kSurnames.size()]) +
                                             kGivenNames[(i * 7 + k) % kGivenNames.size()]},
                                {"text", text},
                                {"rating", stars}});
        }
        doc["comments"] = std::move(comments);
        return dumpJson(doc);
    });

    for (const auto& [month, count] : {std::pair{"05", 3000}, std::pair{"06", 3500}}) {
        const std::string monthText = month;
        const std::string name = "orders-2024." + monthText;
        createIndex(name, {2,
                           1,
                           "",
                           R"({"properties":{"status":{"type":"keyword"},"city":{"type":"keyword"}}})",
                           {"orders"},
                           std::nullopt,
                           false});
        addDocuments(name, static_cast<std::size_t>(count), [&](std::size_t i) {
            Json doc = Json::object();
            doc["order_no"] = "NO" + monthText + std::to_string(100000 + i);
            doc["customer"] = personName(random);
            doc["city"] = pick(random, kCities);
            doc["amount"] = static_cast<double>(random() % 100000) / 100.0;
            doc["status"] = random() % 5 == 0 ? "退款中" : "已完成";
            return dumpJson(doc);
        });
    }

    for (const char* day : {"01", "02"}) {
        const std::string name = std::string("logs-app-2024.06.") + day;
        createIndex(name, {1, 1, "", "", {"logs-app"}, std::nullopt, false});
        addDocuments(name, 5000, [&](std::size_t i) {
            Json doc = Json::object();
            doc["@timestamp"] = isoDate(std::stoi(day), static_cast<int>(i * 17 % 86400));
            doc["level"] = pick(random, kLevels);
            doc["service"] = random() % 2 == 0 ? "order-service" : "payment-service";
            doc["message"] = pick(random, kMessages);
            doc["latency_ms"] = random() % 2000;
            return dumpJson(doc);
        });
    }

    // Four copies on three data nodes: one replica stays unassigned, so the index is yellow.
    createIndex("users",
                {1,
                 3,
                 "",
                 R"({"properties":{"user_id":{"type":"long"},"name":{"type":"keyword"},)"
                 R"("city":{"type":"keyword"},"status":{"type":"keyword"},"type":{"type":"keyword"},)"
                 R"("email":{"type":"keyword"},"created_at":{"type":"date"}}})",
                 {},
                 std::nullopt,
                 false});
    addDocuments("users", 800, [&](std::size_t i) {
        Json doc = Json::object();
        static const std::array kStatus = {"active", "active", "active", "inactive", "banned"};
        static const std::array kMail = {"gmail.com", "qq.com", "163.com"};
        doc["user_id"] = i + 1;
        doc["name"] = personName(random);
        doc["city"] = pick(random, kCities);
        doc["age"] = 18 + random() % 50;
        doc["vip"] = i % 9 == 0;
        doc["status"] = pick(random, kStatus);
        doc["type"] = i % 40 == 0 ? "deleted" : (i % 9 == 0 ? "vip" : "normal");
        doc["email"] = "user" + std::to_string(i + 1) + "@" + pick(random, kMail);
        doc["created_at"] = isoDate(static_cast<int>(i % 28) + 1, static_cast<int>(random() % 86400));
        return dumpJson(doc);
    });

    createIndex("articles", {2, 1, "", "", {"content"}, std::nullopt, false});
    addDocuments("articles", 240, [&](std::size_t i) {
        Json doc = Json::object();
        doc["title"] = std::string(pick(random, kTitles)) + "（第" + std::to_string(i % 12 + 1) + "篇）";
        doc["author"] = personName(random);
        doc["content"] = "本文介绍" + std::string(pick(random, kTitles)) + "，并结合" +
                         pick(random, kCities) + "团队的生产经验给出建议。";
        doc["views"] = random() % 10000;
        return dumpJson(doc);
    });

    createIndex("metrics-system", {1, 1, "", "", {}, std::string("yellow"), false});
    addDocuments("metrics-system", 2000, [&](std::size_t i) {
        Json doc = Json::object();
        doc["host"] = ids[i % ids.size()];
        doc["cpu_pct"] = static_cast<double>(random() % 1000) / 10.0;
        doc["mem_pct"] = static_cast<double>(random() % 1000) / 10.0;
        return dumpJson(doc);
    });

    createIndex("inventory-legacy", {2, 1, "", "", {}, std::string("red"), false});
    addDocuments("inventory-legacy", 150, [&](std::size_t i) {
        Json doc = Json::object();
        doc["sku"] = "SKU-" + std::to_string(5000 + i);
        doc["warehouse"] = std::string(pick(random, kCities)) + "仓";
        doc["qty"] = random() % 1000;
        return dumpJson(doc);
    });

    createIndex("audit-2023", {1, 1, "", "", {}, std::nullopt, false});
    addDocuments("audit-2023", 500, [&](std::size_t i) {
        Json doc = Json::object();
        doc["user"] = personName(random);
        doc["action"] = i % 3 == 0 ? "删除索引" : "修改配置";
        return dumpJson(doc);
    });
    closeIndex("audit-2023");

    createIndex("geo-poi", {1, 1, "", "", {}, std::nullopt, false});
    addDocuments("geo-poi", 300, [&](std::size_t) {
        Json doc = Json::object();
        doc["city"] = pick(random, kCities);
        doc["name"] = std::string(pick(random, kCities)) + "火车站";
        doc["location"] = {{"lat", 20.0 + static_cast<double>(random() % 2000) / 100.0},
                           {"lon", 100.0 + static_cast<double>(random() % 2000) / 100.0}};
        return dumpJson(doc);
    });

    createIndex("search-suggest", {1, 0, "", "", {}, std::nullopt, false});
    addDocuments("search-suggest", 60, [&](std::size_t) {
        const char* keyword = kProducts[random() % kProducts.size()].name;
        return dumpJson(Json{{"keyword", keyword}, {"weight", random() % 100}});
    });

    createIndex("sessions", {1, 1, "", "", {}, std::nullopt, false});

    const std::int64_t now = nowMillis();
    clearTasks();
    const std::string reindex =
        addTask({ids[0], 0, "transport", "indices:data/write/reindex",
                 "reindex from [orders-2024.05] to [orders-archive]", now - 312000, std::nullopt, true, ""});
    addTask({ids[0], 0, "transport", "indices:data/write/bulk", "requests[1000], indices[orders-archive]",
             now - 1200, std::nullopt, false, reindex});
    addTask({ids[1], 0, "transport", "indices:data/read/search",
             "indices[logs-app-*], search_type[QUERY_THEN_FETCH], "
             "source[{\"query\":{\"match\":{\"message\":\"超时\"}}}]",
             now - 2300, std::nullopt, true, ""});
    addTask({ids[1], 0, "transport", "indices:admin/forcemerge",
             "Force-merge indices [logs-app-2024.06.01], maxSegments[1]", now - 725000, std::nullopt, false,
             ""});
    addTask({ids[2], 0, "transport", "indices:data/write/update/byquery",
             "update-by-query [products] updated with Script{type=inline, lang='painless'}", now - 48000,
             std::nullopt, true, ""});
    addTask({ids[2], 0, "direct", "cluster:monitor/nodes/stats[n]", "", now - 15, std::nullopt, false, ""});
}

}  // namespace fakecluster
