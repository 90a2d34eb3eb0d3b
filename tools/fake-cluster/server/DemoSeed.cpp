#include <array>
#include <cstdio>
#include <random>
#include <string>

#include "../FakeCluster.h"
#include "Json.h"

namespace fakecluster {

namespace {

constexpr std::int64_t kGb = 1LL << 30;
constexpr std::int64_t kMb = 1LL << 20;

const std::array kCities = {"北京", "上海", "广州", "深圳", "杭州", "成都", "武汉", "西安", "南京", "重庆"};
const std::array kSurnames = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴"};
const std::array kGivenNames = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "艳", "勇", "军", "杰", "婷"};
const std::array kProducts = {"无线蓝牙耳机", "机械键盘", "智能手表", "保温杯",   "双肩背包", "空气净化器",
                              "电动牙刷",     "运动跑鞋", "咖啡豆",   "护眼台灯", "移动电源", "降噪耳机"};
const std::array kCategories = {"数码", "家居", "运动", "食品", "办公"};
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
                 R"({"properties":{"name":{"type":"text"},"category":{"type":"keyword"},)"
                 R"("price":{"type":"double"},"stock":{"type":"integer"},"tags":{"type":"keyword"},)"
                 R"("quantity":{"type":"integer"},"rating":{"type":"float"},)"
                 R"("created_at":{"type":"date"}}})",
                 {"shop"},
                 std::nullopt,
                 false});
    addDocuments("products", 1200, [&](std::size_t i) {
        Json doc = Json::object();
        doc["name"] = std::string(pick(random, kProducts)) + " " + std::to_string(i % 7 + 1) + "代";
        doc["category"] = pick(random, kCategories);
        doc["price"] = static_cast<double>(random() % 200000) / 100.0;
        doc["stock"] = random() % 500;
        doc["tags"] = Json::array({pick(random, kCategories), "热卖"});
        doc["quantity"] = random() % 50 + 1;
        doc["rating"] = static_cast<double>(random() % 41 + 10) / 10.0;
        doc["created_at"] = isoDate(static_cast<int>(i % 28) + 1, static_cast<int>(random() % 86400));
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
        return dumpJson(Json{{"keyword", pick(random, kProducts)}, {"weight", random() % 100}});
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
