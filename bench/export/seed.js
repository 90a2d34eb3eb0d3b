// Seeds the benchmark index through the stand-in's _bulk API: N log-like documents of about
// 300 bytes with mixed field types and some non-ASCII text, the same for every run.
//
//   node seed.js BASE_URL INDEX N
'use strict';

const http = require('http');

const [baseUrl, index, countText] = process.argv.slice(2);
const count = Number(countText);
if (!baseUrl || !index || !Number.isInteger(count) || count < 0) {
  console.error('usage: node seed.js BASE_URL INDEX N');
  process.exit(2);
}

const services = ['checkout', 'search', 'auth', 'inventory', 'payments', 'notifications'];
const levels = ['INFO', 'INFO', 'INFO', 'WARN', 'ERROR', 'DEBUG'];
const cities = ['北京', 'Zürich', 'São Paulo', 'Kraków', '東京', 'Reykjavík', 'Lyon', 'Austin'];
const names = ['李华', 'Ana Müller', 'José Núñez', 'Søren Ødegaard', '王芳', 'Chloé Dubois', 'Ivan Petrov'];
const messages = [
  '订单已创建，等待支付',
  'payment authorised for basket',
  'cache miss; fetched from primary',
  'user signed in with 2FA',
  'stock level below threshold — reorder queued',
  'request retried after upstream timeout',
];

function documentAt(i) {
  const second = i % 86400;
  const time = new Date(Date.UTC(2024, 2, 1 + (i % 28), Math.floor(second / 3600), Math.floor(second / 60) % 60, second % 60, i % 1000));
  return JSON.stringify({
    '@timestamp': time.toISOString(),
    host: { name: `web-${String(i % 40).padStart(2, '0')}`, ip: `10.${i % 8}.${(i >> 3) % 256}.${i % 250 + 1}` },
    service: services[i % services.length],
    level: levels[i % levels.length],
    status: [200, 200, 201, 204, 404, 500][i % 6],
    took_ms: Math.round(((i * 7919) % 100000) / 10) / 100,
    user: { id: `u-${String(i % 100000).padStart(6, '0')}`, name: names[i % names.length], city: cities[i % cities.length] },
    tags: ['prod', i % 3 === 0 ? 'eu-west' : 'us-east'],
    message: `${messages[i % messages.length]} #${i}`,
    ok: i % 6 < 4,
    seq: i,
  });
}

const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function post(path, body) {
  return new Promise((resolve, reject) => {
    const request = http.request(`${baseUrl}${path}`, {
      method: 'POST',
      agent,
      headers: { 'Content-Type': 'application/x-ndjson', 'Content-Length': Buffer.byteLength(body) },
    }, (reply) => {
      const chunks = [];
      reply.on('data', (chunk) => chunks.push(chunk));
      reply.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        if (reply.statusCode !== 200) {
          reject(new Error(`${path}: status ${reply.statusCode}: ${text.slice(0, 300)}`));
        } else if (JSON.parse(text).errors) {
          reject(new Error(`${path}: the bulk request had errors: ${text.slice(0, 300)}`));
        } else {
          resolve();
        }
      });
    });
    request.on('error', reject);
    request.end(body);
  });
}

async function main() {
  const batch = 10000;
  let sourceBytes = 0;
  for (let start = 0; start < count; start += batch) {
    const lines = [];
    for (let i = start; i < Math.min(count, start + batch); i++) {
      const source = documentAt(i);
      sourceBytes += Buffer.byteLength(source);
      lines.push('{"index":{}}', source);
    }
    // In order, so the index holds the documents in the order of their seq field.
    await post(`/${index}/_bulk`, lines.join('\n') + '\n');
  }
  agent.destroy();
  console.log(JSON.stringify({ documents: count, sourceBytes }));
}

main().catch((error) => {
  console.error(`seed: ${error.message}`);
  process.exit(1);
});
