// noVNC (Debian's novnc package) in Chromium (Debian's chromium), headless or in a window,
// against the real vtswce of the build tree, driven through playwright-core.
//
//   node novnc-test.mjs websocket  --vtswce PATH --vtsctl PATH --screen FILE
//   node novnc-test.mjs websockify --vtswce PATH --screen FILE
//   node novnc-test.mjs web        --vtswce PATH --screen FILE
//   node novnc-test.mjs wss        --vtswce PATH --vtsctl PATH --screen FILE
//   node novnc-test.mjs pointer    --vtswce PATH --screen FILE
//   node novnc-test.mjs screenpointer --vtswce PATH --probe X_CURSOR_PROBE --screen FILE
//
// websocket: vtswce -v -w=PORT with a password; noVNC connects straight to the WebSocket port.
//   The password is asked and a wrong one refused, the canvas shows the screen exactly (every
//   pixel) through Tight (noVNC lists Tight, Hextile, Raw) in no more than 1.2 times the bytes
//   of a ZRLE viewer's whole-screen update in the same run, a change of the screen arrives, a
//   click and typed text reach the input log.
// wss: as websocket, with -tls: TLS first on the WebSocket port (wss://) with the server's own
//   certificate, which the browser is told to trust by its key's SHA-256 (the certificate
//   as vtsctl tls-cert prints it).
// websockify: vtswce -v -8 on its RFB port behind Debian's websockify relay; noVNC shows the
//   picture (as close as 256 colours allow), follows a change and stays connected.
//
// web: vtswce -v -w=PORT -web=NOVNC serves noVNC's own vnc.html and its scripts on the
//   WebSocket port; the page, opened from there, connects back to the same port and shows the
//   screen exactly. No other server is involved.
//
// screenpointer: vtswce -v -w=PORT -p=dot; noVNC in a Chromium window on an Xvfb display of
//   its own, the display's pointer moved over the picture with xdotool (XTest). The display's
//   pointer (read through XFixes by x_cursor_probe) is the server's dot with its hotspot at
//   that spot, and the probe's screenshot, pointer drawn in, shows the dot over the picture
//   there. --cursor STYLE runs the server with -p=STYLE instead (none or arrow must fail).
//
// FILE is a 1024 x 768 screen of B, G, R, 0 pixels; the test works on a copy of it.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const Width = 1024;
const Height = 768;
// The X display of the screenpointer case.
const RootWidth = 1280;
const RootHeight = 1024;
const Here = path.dirname(fileURLToPath(import.meta.url));
const NoVncRoot = process.env.VTS_NOVNC_DIR || '/usr/share/novnc';
const ChromiumPath = process.env.VTS_CHROMIUM || '/usr/bin/chromium';

function parseArgs() {
    const [mode, ...rest] = process.argv.slice(2);
    const options = { mode };
    for (let i = 0; i < rest.length; i += 2) {
        options[rest[i].replace(/^--/, '')] = rest[i + 1];
    }
    return options;
}

function fail(message) {
    throw new Error(message);
}

function check(condition, message) {
    if (!condition) {
        fail(message);
    }
    console.log(`ok: ${message}`);
}

const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

async function waitFor(what, probe, timeoutMs = 10000, stepMs = 100) {
    const end = Date.now() + timeoutMs;
    for (;;) {
        const value = await probe();
        if (value) {
            return value;
        }
        if (Date.now() > end) {
            fail(`timed out waiting for ${what}`);
        }
        await sleep(stepMs);
    }
}

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
        server.on('error', reject);
    });
}

function portAccepts(port) {
    return new Promise(resolve => {
        const socket = net.connect(port, '127.0.0.1');
        socket.on('connect', () => { socket.destroy(); resolve(true); });
        socket.on('error', () => resolve(false));
    });
}

// A child process whose output is kept for the failure report; ended at exit.
const children = [];
function start(command, args, env = {}) {
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    child.output = '';
    child.stdout.on('data', d => { child.output += d; });
    child.stderr.on('data', d => { child.output += d; });
    children.push(child);
    return child;
}

function run(command, args, env, input) {
    return new Promise((resolve, reject) => {
        const child = spawn(command, args, { env: { ...process.env, ...env } });
        let output = '';
        child.stdout.on('data', d => { output += d; });
        child.stderr.on('data', d => { output += d; });
        child.on('error', reject);
        child.on('close', code => resolve({ code, output }));
        child.stdin.end(input || '');
    });
}

// /novnc/... from the package, everything else from this folder.
function staticServer() {
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                    '.svg': 'image/svg+xml', '.png': 'image/png', '.json': 'application/json' };
    const server = http.createServer((request, response) => {
        const url = new URL(request.url, 'http://localhost');
        const local = url.pathname.startsWith('/novnc/')
            ? path.join(NoVncRoot, url.pathname.slice('/novnc/'.length))
            : path.join(Here, url.pathname);
        const root = url.pathname.startsWith('/novnc/') ? NoVncRoot : Here;
        if (!path.resolve(local).startsWith(path.resolve(root))) {
            response.writeHead(403).end();
            return;
        }
        fs.readFile(local, (error, data) => {
            if (error) {
                response.writeHead(404).end();
                return;
            }
            response.writeHead(200, { 'Content-Type': types[path.extname(local)] || 'application/octet-stream' });
            response.end(data);
        });
    });
    return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The canvas as RGBA bytes.
async function canvas(page) {
    const shot = await page.evaluate(() => window.viewer.canvasPixels());
    if (!shot) {
        return null;
    }
    return { width: shot.width, height: shot.height, rgba: Buffer.from(shot.rgba, 'base64') };
}

// Pixels whose colour differs from the screen file by more than tolerance in any channel.
function differences(shot, xrgb, tolerance = 0) {
    let count = 0;
    for (let i = 0, n = Width * Height; i < n; ++i) {
        const r = shot.rgba[i * 4], g = shot.rgba[i * 4 + 1], b = shot.rgba[i * 4 + 2];
        if (Math.abs(r - xrgb[i * 4 + 2]) > tolerance || Math.abs(g - xrgb[i * 4 + 1]) > tolerance ||
            Math.abs(b - xrgb[i * 4]) > tolerance) {
            ++count;
        }
    }
    return count;
}

function paint(file, xrgb, x0, y0, size, [r, g, b]) {
    for (let y = y0; y < y0 + size; ++y) {
        for (let x = x0; x < x0 + size; ++x) {
            const i = (y * Width + x) * 4;
            xrgb[i] = b; xrgb[i + 1] = g; xrgb[i + 2] = r; xrgb[i + 3] = 0;
        }
    }
    fs.writeFileSync(file, xrgb);
}

async function openViewer(browser, staticPort) {
    const page = await browser.newPage({ viewport: { width: Width + 32, height: Height + 32 } });
    page.on('console', m => console.log(`browser: ${m.text()}`));
    page.on('pageerror', e => console.log(`browser error: ${e}`));
    await page.goto(`http://127.0.0.1:${staticPort}/viewer.html`);
    await page.waitForFunction(() => window.viewerReady === true, null, { timeout: 10000 });
    return page;
}

const events = page => page.evaluate(() => window.viewer.events.slice());
const hasEvent = (list, type) => list.some(e => e.type === type);

async function connect(page, url, password) {
    await page.evaluate(([u, p]) => window.viewer.connect(u, p), [url, password]);
}

// The bytes of one whole-screen ZRLE update in noVNC's pixel format, read by a minimal RFB 3.3
// viewer on the server's RFB port (no password yet): rectangles are counted, not decoded.
async function zrleScreenBytes(port) {
    const socket = net.connect(port, '127.0.0.1');
    let buffer = Buffer.alloc(0);
    let wake = null;
    socket.on('data', d => { buffer = Buffer.concat([buffer, d]); if (wake) wake(); });
    socket.on('error', () => {});
    const read = async n => {
        const end = Date.now() + 10000;
        while (buffer.length < n) {
            if (Date.now() > end) {
                fail('timed out reading the ZRLE viewer\'s update');
            }
            await new Promise(resolve => { wake = resolve; setTimeout(resolve, 100); });
        }
        const out = buffer.subarray(0, n);
        buffer = buffer.subarray(n);
        return out;
    };
    await read(12);
    socket.write('RFB 003.003\n');
    const security = (await read(4)).readUInt32BE(0);
    if (security !== 1) {
        fail(`the ZRLE viewer was offered security type ${security}`);
    }
    socket.write(Buffer.from([1]));
    const init = await read(24);
    await read(init.readUInt32BE(20));
    const format = Buffer.from([0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 0, 8, 16, 0, 0, 0]);
    const encodings = Buffer.from([2, 0, 0, 1, 0, 0, 0, 16]);
    const request = Buffer.from([3, 0, 0, 0, 0, 0, Width >> 8, Width & 255, Height >> 8, Height & 255]);
    socket.write(Buffer.concat([format, encodings, request]));
    const head = await read(4);
    let bytes = 4;
    for (let i = 0, n = head.readUInt16BE(2); i < n; ++i) {
        const rect = await read(12);
        if (rect.readInt32BE(8) !== 16) {
            fail(`the ZRLE viewer got encoding ${rect.readInt32BE(8)}`);
        }
        const length = (await read(4)).readUInt32BE(0);
        await read(length);
        bytes += 16 + length;
    }
    socket.destroy();
    return bytes;
}

function inputLines(file) {
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(l => l) : [];
}

// The SPKI hash Chromium takes to trust a certificate: base64 of SHA-256 of the public key.
function spkiHash(pem) {
    const key = new crypto.X509Certificate(pem).publicKey.export({ type: 'spki', format: 'der' });
    return crypto.createHash('sha256').update(key).digest('base64');
}

// Headless, or with display (":N") a window at the display's top left corner.
function launchBrowser(extraArgs = [], display = null) {
    const headed = display ? ['--window-position=0,0', `--window-size=${RootWidth},${RootHeight}`,
                              '--force-device-scale-factor=1'] : [];
    return chromium.launch({
        executablePath: ChromiumPath,
        headless: !display,
        args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', ...headed, ...extraArgs],
        env: display ? { ...process.env, DISPLAY: display } : process.env,
        timeout: 30000,
    });
}

async function wssCase(options, work, browser, staticPort) {
    return webSocketCase(options, work, browser, staticPort, true);
}

async function webSocketCase(options, work, browser, staticPort, secure = false) {
    const screen = path.join(work, 'screen.xrgb');
    fs.copyFileSync(options.screen, screen);
    const xrgb = fs.readFileSync(screen);
    const rfbPort = await freePort();
    const wsPort = await freePort();
    const inputLog = path.join(work, 'input.log');
    const env = { VTS_HOME: path.join(work, 'home'), VTS_PORT: String(rfbPort),
                  VTS_SCREEN: `file:${screen}:${Width}x${Height}x32`, VTS_INPUT_LOG: inputLog,
                  VTS_LOG: path.join(work, 'vts.log'), VTS_LOG_LEVEL: '9' };
    fs.mkdirSync(env.VTS_HOME, { mode: 0o700 });
    const server = start(options.vtswce, ['-v', `-w=${wsPort}`, ...(secure ? ['-tls'] : [])], env);
    await waitFor('the WebSocket port', () => portAccepts(wsPort));
    // With -tls the RFB port takes VeNCrypt viewers only; the bytes are compared in plain.
    const zrleBytes = secure ? 0 : await zrleScreenBytes(rfbPort);
    const set = await run(options.vtsctl, ['password'], env, 'secret\nsecret\n');
    check(set.code === 0, `password stored (${set.output.trim()})`);
    let ownBrowser = null;
    if (secure) {
        const cert = await run(options.vtsctl, ['tls-cert'], env);
        check(cert.code === 0 && cert.output.includes('BEGIN CERTIFICATE'), 'vtsctl tls-cert printed the certificate');
        const status = await run(options.vtsctl, ['status'], env);
        const fingerprint = new crypto.X509Certificate(cert.output).fingerprint256;
        check(status.output.includes(`TLS Certificate: ${fingerprint}`),
              `vtsctl status shows the certificate's fingerprint (${fingerprint})`);
        ownBrowser = await launchBrowser([`--ignore-certificate-errors-spki-list=${spkiHash(cert.output)}`]);
        browser = ownBrowser;
    }

    const page = await openViewer(browser, staticPort);
    const url = `${secure ? 'wss' : 'ws'}://127.0.0.1:${wsPort}/`;

    // A wrong password is asked for and refused.
    await connect(page, url, 'wrong');
    let seen = await waitFor('the refusal', async () => {
        const list = await events(page);
        return hasEvent(list, 'disconnect') ? list : null;
    });
    check(hasEvent(seen, 'credentialsrequired'), 'noVNC was asked for a password');
    check(hasEvent(seen, 'securityfailure') && !hasEvent(seen, 'connect'),
          `a wrong password is refused (${JSON.stringify(seen)})`);

    // The right one connects.
    await connect(page, url, 'secret');
    seen = await waitFor('the connection', async () => {
        const list = await events(page);
        return hasEvent(list, 'connect') || hasEvent(list, 'disconnect') ? list : null;
    });
    check(hasEvent(seen, 'credentialsrequired') && hasEvent(seen, 'connect'),
          `the right password connects (${JSON.stringify(seen)})`);

    // Exactly the screen, every pixel.
    let shot = null;
    let wrong = -1;
    await waitFor('the whole screen on the canvas', async () => {
        shot = await canvas(page);
        wrong = shot && shot.width === Width && shot.height === Height ? differences(shot, xrgb) : -1;
        return wrong === 0;
    }, 15000, 250).catch(error => fail(`${error.message}: ${wrong} pixels differ`));
    check(true, `the canvas shows the screen exactly (${Width} x ${Height})`);
    const log = fs.readFileSync(env.VTS_LOG, 'utf8');
    check(log.includes('Tight encoder requested\nlocal buffer='), 'noVNC was given Tight');
    const tightBytes = await page.evaluate(() => window.viewer.receivedBytes());
    check(secure || tightBytes <= 1.2 * zrleBytes,
          `noVNC's bytes to the exact picture, handshake included (${tightBytes}), within 1.2 x ZRLE's whole-screen update (${zrleBytes})`);

    // A change of the screen arrives.
    paint(screen, xrgb, 500, 300, 40, [255, 0, 255]);
    await waitFor('the change on the canvas', async () => {
        shot = await canvas(page);
        wrong = differences(shot, xrgb);
        return wrong === 0;
    }, 10000, 250).catch(error => fail(`${error.message}: ${wrong} pixels differ`));
    check(true, 'a change of the screen shows');

    // A click and typed text reach the device.
    const box = await page.evaluate(() => window.viewer.canvasBox());
    const clickX = 300;
    const clickY = 200;
    await page.mouse.click(box.x + clickX + 0.5, box.y + clickY + 0.5);
    await page.evaluate(() => window.viewer.focus());
    await page.keyboard.type('hi');
    const keyLines = await waitFor('typed keys in the input log', () => {
        const keys = inputLines(inputLog).filter(l => l.startsWith('key '));
        return keys.length >= 4 ? keys : null;
    });
    const mouse = inputLines(inputLog).filter(l => l.startsWith('mouse ')).map(l => {
        const [, flags, x, y] = l.match(/^mouse flags=(0x[0-9a-f]+) x=(\d+) y=(\d+)$/i);
        return { flags: parseInt(flags, 16), x: Number(x), y: Number(y) };
    });
    // MOUSEEVENTF_LEFTDOWN and LEFTUP; absolute positions scale the screen to 0..65535, and
    // the system takes them back to pixels as x * width / 65536.
    const down = mouse.find(m => m.flags & 0x0002);
    check(down !== undefined, `a left button press arrived (${JSON.stringify(mouse.slice(-3))})`);
    const atX = Math.floor(down.x * Width / 65536);
    const atY = Math.floor(down.y * Height / 65536);
    check(atX === clickX && atY === clickY,
          `at exactly the clicked pixel (${down.x}, ${down.y} is ${atX}, ${atY}; clicked ${clickX}, ${clickY})`);
    check(mouse.some(m => (m.flags & 0x0004) && m.x === down.x && m.y === down.y),
          'released at the same point');
    const typed = keyLines.map(l => l.replace(/ scan=\S+/, ''));
    check(JSON.stringify(typed) === JSON.stringify(['key vk=0x48 down', 'key vk=0x48 up', 'key vk=0x49 down', 'key vk=0x49 up']),
          `typed "hi" arrived as H and I pressed and released (${typed.join('; ')})`);

    await page.evaluate(() => window.viewer.disconnect());
    await page.close();
    if (ownBrowser) {
        await ownBrowser.close();
    }
    server.kill('SIGTERM');
}

async function websockifyCase(options, work, browser, staticPort) {
    const screen = path.join(work, 'screen.xrgb');
    fs.copyFileSync(options.screen, screen);
    const xrgb = fs.readFileSync(screen);
    const rfbPort = await freePort();
    const wsPort = await freePort();
    const env = { VTS_HOME: path.join(work, 'home'), VTS_PORT: String(rfbPort),
                  VTS_SCREEN: `file:${screen}:${Width}x${Height}x32`,
                  VTS_LOG: path.join(work, 'vts.log'), VTS_LOG_LEVEL: '9' };
    fs.mkdirSync(env.VTS_HOME, { mode: 0o700 });
    start(options.vtswce, ['-v', '-8'], env);
    await waitFor('the RFB port', () => portAccepts(rfbPort));
    start(options.websockify || '/usr/bin/websockify', [`127.0.0.1:${wsPort}`, `127.0.0.1:${rfbPort}`]);
    await waitFor('the relay', () => portAccepts(wsPort));

    const page = await openViewer(browser, staticPort);
    await connect(page, `ws://127.0.0.1:${wsPort}/`, '');
    const seen = await waitFor('the connection', async () => {
        const list = await events(page);
        return hasEvent(list, 'connect') || hasEvent(list, 'disconnect') ? list : null;
    });
    check(hasEvent(seen, 'connect') && !hasEvent(seen, 'credentialsrequired'),
          `noVNC connects through websockify without a password (${JSON.stringify(seen)})`);

    // 256 colours: close to the screen, not exact. The tolerance allows a colour cube's step.
    const tolerance = 56;
    let shot = null;
    let far = -1;
    await waitFor('the picture on the canvas', async () => {
        shot = await canvas(page);
        far = shot && shot.width === Width && shot.height === Height ? differences(shot, xrgb, tolerance) : -1;
        return far >= 0 && far < Width * Height / 100;
    }, 15000, 250).catch(error => fail(`${error.message}: ${far} pixels far off`));
    check(true, `the canvas shows the picture (${far} of ${Width * Height} pixels beyond ${tolerance})`);

    paint(screen, xrgb, 100, 100, 64, [255, 255, 255]);
    await waitFor('the change on the canvas', async () => {
        shot = await canvas(page);
        const i = (132 * Width + 132) * 4;
        return shot.rgba[i] > 200 && shot.rgba[i + 1] > 200 && shot.rgba[i + 2] > 200;
    });
    check(true, 'a change of the screen shows');

    await sleep(5000);
    check(!hasEvent(await events(page), 'disconnect'), 'still connected after 5 s');
    paint(screen, xrgb, 600, 400, 64, [0, 0, 0]);
    await waitFor('a later change on the canvas', async () => {
        shot = await canvas(page);
        const i = (432 * Width + 632) * 4;
        return shot.rgba[i] < 40 && shot.rgba[i + 1] < 40 && shot.rgba[i + 2] < 40;
    });
    check(true, 'and still served');
    await page.evaluate(() => window.viewer.disconnect());
    await page.close();
}

async function webCase(options, work, browser) {
    const screen = path.join(work, 'screen.xrgb');
    fs.copyFileSync(options.screen, screen);
    const xrgb = fs.readFileSync(screen);
    const rfbPort = await freePort();
    const wsPort = await freePort();
    const env = { VTS_HOME: path.join(work, 'home'), VTS_PORT: String(rfbPort),
                  VTS_SCREEN: `file:${screen}:${Width}x${Height}x32`,
                  VTS_LOG: path.join(work, 'vts.log'), VTS_LOG_LEVEL: '9' };
    fs.mkdirSync(env.VTS_HOME, { mode: 0o700 });
    start(options.vtswce, ['-v', `-w=${wsPort}`, `-web=${NoVncRoot}`], env);
    await waitFor('the WebSocket port', () => portAccepts(wsPort));

    const page = await browser.newPage({ viewport: { width: Width + 64, height: Height + 128 } });
    page.on('pageerror', e => console.log(`browser error: ${e}`));
    const answers = [];
    page.on('response', r => answers.push({ url: r.url(), status: r.status(),
                                            type: r.headers()['content-type'] || '' }));
    const failed = [];
    page.on('requestfailed', r => failed.push(r.url()));
    await page.goto(`http://127.0.0.1:${wsPort}/vnc.html?autoconnect=true&host=127.0.0.1` +
                    `&port=${wsPort}&path=&resize=off&show_dot=true`);
    await waitFor('the connection', () => page.evaluate(
        () => document.getElementById('noVNC_status')?.textContent.startsWith('Connected')), 15000, 200)
        .catch(async error => fail(`${error.message}: status "${await page.evaluate(
            () => document.getElementById('noVNC_status')?.textContent)}"`));
    const scripts = answers.filter(a => a.url.endsWith('.js'));
    check(scripts.length > 10 && scripts.every(a => a.status === 200 && a.type.startsWith('application/javascript')),
          `noVNC's ${scripts.length} scripts came from the WebSocket port as JavaScript`);
    // The page asks for its package.json for the version it shows; Debian's package has none.
    const missing = answers.filter(a => a.status !== 200 && !a.url.endsWith('/package.json'));
    check(failed.length === 0 && missing.length === 0,
          `every file of the page was served (${answers.length} requests; ${JSON.stringify(missing)}, failed ${failed.join(' ')})`);

    let wrong = -1;
    await waitFor('the whole screen on the canvas', async () => {
        const shot = await page.evaluate(() => {
            const c = document.querySelector('#noVNC_container canvas');
            if (!c || !c.width) {
                return null;
            }
            const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let binary = '';
            for (let i = 0; i < data.length; i += 0x8000) {
                binary += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
            }
            return { width: c.width, height: c.height, rgba: btoa(binary) };
        });
        if (!shot || shot.width !== Width || shot.height !== Height) {
            return false;
        }
        wrong = differences({ rgba: Buffer.from(shot.rgba, 'base64') }, xrgb);
        return wrong === 0;
    }, 15000, 250).catch(error => fail(`${error.message}: ${wrong} pixels differ`));
    check(true, `noVNC served by the device shows the screen exactly (${Width} x ${Height})`);
    await page.close();
}

// WebSocket frames from the start of buf on: each complete one as { at, head, length },
// head being the payload's offset; rest is where the incomplete remainder starts.
function splitFrames(buf) {
    const frames = [];
    let at = 0;
    for (;;) {
        if (buf.length < at + 2) break;
        let length = buf[at + 1] & 0x7f;
        let head = at + 2;
        if (length === 126) { if (buf.length < at + 4) break; length = buf.readUInt16BE(at + 2); head = at + 4; }
        else if (length === 127) { if (buf.length < at + 10) break; length = Number(buf.readBigUInt64BE(at + 2)); head = at + 10; }
        if (buf[at + 1] & 0x80) head += 4;  // the mask
        if (buf.length < head + length) break;
        frames.push({ at, head, length, masked: (buf[at + 1] & 0x80) !== 0 });
        at = head + length;
    }
    return { frames, rest: at };
}

function unmask(buf, frame) {
    const payload = Buffer.from(buf.subarray(frame.head, frame.head + frame.length));
    if (frame.masked) {
        const key = buf.subarray(frame.head - 4, frame.head);
        for (let i = 0; i < payload.length; ++i) payload[i] ^= key[i & 3];
    }
    return payload;
}

// Occurrences of needle in the stream of payloads fed to it, across payload boundaries.
function counter(needle) {
    let tail = Buffer.alloc(0);
    const c = { count: 0 };
    c.feed = payload => {
        let data = Buffer.concat([tail, payload]);
        for (let i = data.indexOf(needle); i >= 0; i = data.indexOf(needle)) {
            ++c.count;
            data = data.subarray(i + needle.length);
        }
        tail = data.subarray(Math.max(0, data.length - needle.length + 1));
    };
    return c;
}

// A TCP relay that holds every piece 50 ms in each direction (100 ms round trip). It counts
// the fence requests the server sends after each continuous update (in the server's WebSocket
// frames) and the incremental whole-screen update requests the viewer sends (in its masked
// frames). With withoutContinuous it turns the viewer's ContinuousUpdates pseudo-encoding
// (-313) in SetEncodings into a second Raw (0), so that the server never offers them and the
// viewer is served one update per request.
function delayRelay(targetPort, withoutContinuous = false) {
    const ownFence = Buffer.from([248, 0, 0, 0, 0x80, 0, 0, 1, 3, 0x76, 0x74, 0x73]);
    const request = Buffer.from([3, 1, 0, 0, 0, 0, Width >> 8, Width & 255, Height >> 8, Height & 255]);
    const continuousEncoding = Buffer.from([0xff, 0xff, 0xfe, 0xc7]);
    const relay = { fences: 0, requests: 0, stripped: 0, port: 0 };
    const server = net.createServer(viewer => {
        const target = net.connect(targetPort, '127.0.0.1');
        const fences = counter(ownFence);
        const requests = counter(request);
        let fromServer = Buffer.alloc(0);
        let fromViewer = Buffer.alloc(0);
        let serverUpgraded = false;  // the HTTP answer to the upgrade comes before any frame
        let viewerUpgraded = false;  // and the viewer's upgrade request
        viewer.setNoDelay(true);
        target.setNoDelay(true);
        viewer.on('data', d => {
            fromViewer = Buffer.concat([fromViewer, d]);
            let out = Buffer.alloc(0);
            if (!viewerUpgraded) {
                const end = fromViewer.indexOf('\r\n\r\n');
                if (end < 0) return;
                out = fromViewer.subarray(0, end + 4);
                fromViewer = fromViewer.subarray(end + 4);
                viewerUpgraded = true;
            }
            const { frames, rest } = splitFrames(fromViewer);
            const pieces = [out];
            for (const frame of frames) {
                const whole = Buffer.from(fromViewer.subarray(frame.at, frame.head + frame.length));
                const payload = unmask(fromViewer, frame);
                requests.feed(payload);
                relay.requests = requests.count;
                if (withoutContinuous && frame.masked) {
                    // The same length: only the payload's bytes change, masked again.
                    const key = whole.subarray(frame.head - frame.at - 4, frame.head - frame.at);
                    for (let i = payload.indexOf(continuousEncoding); i >= 0; i = payload.indexOf(continuousEncoding, i + 4)) {
                        for (let k = 0; k < 4; ++k) {
                            payload[i + k] = 0;
                            whole[frame.head - frame.at + i + k] = key[(i + k) & 3];
                        }
                        ++relay.stripped;
                    }
                }
                pieces.push(whole);
            }
            fromViewer = fromViewer.subarray(rest);
            const send = Buffer.concat(pieces);
            if (send.length > 0) setTimeout(() => target.write(send), 50);
        });
        target.on('data', d => {
            setTimeout(() => viewer.write(d), 50);
            fromServer = Buffer.concat([fromServer, d]);
            if (!serverUpgraded) {
                const end = fromServer.indexOf('\r\n\r\n');
                if (end < 0) return;
                fromServer = fromServer.subarray(end + 4);
                serverUpgraded = true;
            }
            const { frames, rest } = splitFrames(fromServer);
            for (const frame of frames) fences.feed(unmask(fromServer, frame));
            fromServer = fromServer.subarray(rest);
            relay.fences = fences.count;
        });
        const end = () => { viewer.destroy(); target.destroy(); };
        viewer.on('close', end);
        target.on('close', end);
        viewer.on('error', end);
        target.on('error', end);
    });
    return new Promise(resolve => server.listen(0, '127.0.0.1', () => {
        relay.port = server.address().port;
        relay.close = () => server.close();
        resolve(relay);
    }));
}

// The change watcher's looks so far, from its last "screen looks L, pixels read P" line in the
// server's log (written about once a second while the screen changes); -1 before the first.
function watcherLooks(log) {
    const lines = fs.existsSync(log) ? fs.readFileSync(log, 'utf8').match(/screen looks \d+/g) : null;
    return lines ? Number(lines[lines.length - 1].slice('screen looks '.length)) : -1;
}

// The screen changes every PaintPeriodMs for PaintSeconds (a square moving along a row, a
// new colour each time); the updates the viewer got in that time are counted at the relay
// (count() at the end less at the start), and the canvas must then show the last change
// exactly. Updates per second, and the change watcher's looks per second in the same time
// (between the first and the last new log line seen, -1 when fewer than two).
const PaintPeriodMs = 20;
const PaintSeconds = 4;
async function updateRate(page, screen, xrgb, count, row, log) {
    const before = count();
    const started = Date.now();
    const changes = Math.round(PaintSeconds * 1000 / PaintPeriodMs);
    const looks = [];
    for (let i = 0; i < changes; ++i) {
        paint(screen, xrgb, 8 + 20 * (i % 50), row, 16, [(i * 37) & 255, 255 - ((i * 11) & 255), (i * 5) & 255]);
        if (i % 5 === 0) {
            const n = watcherLooks(log);
            if (n >= 0 && (looks.length === 0 || looks[looks.length - 1].n !== n)) {
                looks.push({ n, at: Date.now() });
            }
        }
        await sleep(Math.max(0, started + (i + 1) * PaintPeriodMs - Date.now()));
    }
    const seconds = (Date.now() - started) / 1000;
    const updates = count() - before;
    let wrong = -1;
    await waitFor('the last change on the canvas', async () => {
        wrong = differences(await canvas(page), xrgb);
        return wrong === 0;
    }, 15000, 250).catch(error => fail(`${error.message}: ${wrong} pixels differ`));
    const first = looks[0];
    const last = looks[looks.length - 1];
    const looksRate = looks.length >= 2 ? (last.n - first.n) * 1000 / (last.at - first.at) : -1;
    return { updates, seconds, changes, rate: updates / seconds, looksRate };
}

// noVNC connected through relay, its first picture exact.
async function connectThrough(browser, staticPort, relay, xrgb) {
    const page = await openViewer(browser, staticPort);
    await connect(page, `ws://127.0.0.1:${relay.port}/`, '');
    const seen = await waitFor('the connection', async () => {
        const list = await events(page);
        return hasEvent(list, 'connect') || hasEvent(list, 'disconnect') ? list : null;
    });
    check(hasEvent(seen, 'connect'), `noVNC connects through the relay (${JSON.stringify(seen)})`);
    let wrong = -1;
    await waitFor('the whole screen on the canvas', async () => {
        const shot = await canvas(page);
        wrong = shot && shot.width === Width && shot.height === Height ? differences(shot, xrgb) : -1;
        return wrong === 0;
    }, 15000, 250).catch(error => fail(`${error.message}: ${wrong} pixels differ`));
    check(true, 'the canvas shows the screen exactly through the relay');
    return page;
}

// The image noVNC set as the canvas's CSS cursor: the style, its hotspot match and its pixels.
async function canvasCursor(page) {
    const cursor = await waitFor('a cursor image on the canvas', () => page.evaluate(() => {
        const style = document.querySelector('#screen canvas').style.cursor;
        return style && style.startsWith('url(') ? style : null;
    }));
    const hotspot = cursor.match(/\)\s*(\d+)\s+(\d+)/);
    const image = await page.evaluate(async style => {
        const url = style.match(/url\("?([^")]+)"?\)/)[1];
        const img = new Image();
        img.src = url;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const ctx = c.getContext('2d');
        ctx.drawImage(img, 0, 0);
        return { w: img.width, h: img.height, rgba: Array.from(ctx.getImageData(0, 0, img.width, img.height).data) };
    }, cursor);
    return { cursor, hotspot, image };
}

// The pointer and continuous updates, through a relay of 100 ms round trip: noVNC is given
// the default dot as its cursor (hotspot at its centre), keeps the picture exact while the
// screen changes, and is served by continuous updates (the server's fences pass the relay).
// In the same run a second noVNC, whose relay hides its ContinuousUpdates pseudo-encoding, is
// served one update per request; both update rates and their ratio are printed.
async function pointerCase(options, work, browser, staticPort) {
    const screen = path.join(work, 'screen.xrgb');
    fs.copyFileSync(options.screen, screen);
    const xrgb = fs.readFileSync(screen);
    const rfbPort = await freePort();
    const wsPort = await freePort();
    const env = { VTS_HOME: path.join(work, 'home'), VTS_PORT: String(rfbPort),
                  VTS_SCREEN: `file:${screen}:${Width}x${Height}x32`,
                  VTS_LOG: path.join(work, 'vts.log'), VTS_LOG_LEVEL: '9' };
    fs.mkdirSync(env.VTS_HOME, { mode: 0o700 });
    start(options.vtswce, ['-v', `-w=${wsPort}`, '-p=dot', '-n=Panel-7'], env);
    await waitFor('the WebSocket port', () => portAccepts(wsPort));
    const relay = await delayRelay(wsPort);

    const page = await connectThrough(browser, staticPort, relay, xrgb);
    const named = await waitFor('the desktop name', async () =>
        (await events(page)).find(e => e.type === 'desktopname'));
    check(named.name === 'Panel-7', `the desktop name is -n's (${named.name})`);

    // The pointer: noVNC shows the shape it was sent as the canvas's cursor, hotspot 3 3.
    const { cursor, hotspot, image } = await canvasCursor(page);
    const at = (x, y) => image.rgba.slice((y * image.w + x) * 4, (y * image.w + x) * 4 + 4).join(',');
    check(hotspot && hotspot[1] === '3' && hotspot[2] === '3', `the cursor's hotspot is 3 3 (${cursor.slice(-24)})`);
    check(image.w === 7 && image.h === 7, `the cursor is the 7 x 7 dot (${image.w} x ${image.h})`);
    check(at(3, 3) === '255,255,255,255' && at(0, 3) === '0,0,0,255' && at(0, 0).endsWith(',0'),
          `white centre, black ring, clear corners (${at(3, 3)} / ${at(0, 3)} / ${at(0, 0)})`);

    // Continuous updates: the screen changes again and again, the canvas follows exactly.
    const continuous = await updateRate(page, screen, xrgb, () => relay.fences, 500, env.VTS_LOG);
    check(continuous.updates > 0, `served by continuous updates: ${continuous.updates} updates with fences for ${continuous.changes} changes in ${continuous.seconds.toFixed(1)} s, the last one shown exactly`);
    check(!hasEvent(await events(page), 'disconnect'), 'still connected');
    await page.evaluate(() => window.viewer.disconnect());
    await page.close();
    relay.close();

    // The same viewer without continuous updates, through the same kind of relay.
    const plain = await delayRelay(wsPort, true);
    const second = await connectThrough(browser, staticPort, plain, xrgb);
    check(plain.stripped === 1, `the relay hid the ContinuousUpdates pseudo-encoding (${plain.stripped})`);
    const requested = await updateRate(second, screen, xrgb, () => plain.requests, 540, env.VTS_LOG);
    check(plain.fences === 0 && requested.updates > 0,
          `served one update per request: ${requested.updates} requests for ${requested.changes} changes in ${requested.seconds.toFixed(1)} s, no fences, the last one shown exactly`);
    check(!hasEvent(await events(second), 'disconnect'), 'still connected');
    await second.evaluate(() => window.viewer.disconnect());
    await second.close();
    plain.close();

    console.log(`update rate over 100 ms round trip, a change every ${PaintPeriodMs} ms: ` +
                `continuous ${continuous.rate.toFixed(1)}/s, request-per-update ${requested.rate.toFixed(1)}/s, ` +
                `ratio ${(continuous.rate / requested.rate).toFixed(2)}; the change watcher looked ` +
                `${continuous.looksRate.toFixed(1)} and ${requested.looksRate.toFixed(1)} times a second`);
}

// An X display of its own (Xvfb picks a free one and prints its number once it takes clients).
async function virtualDisplay() {
    const xvfb = start('Xvfb', ['-displayfd', '1', '-screen', '0', `${RootWidth}x${RootHeight}x24`, '-nolisten', 'tcp']);
    const line = await waitFor('Xvfb to name its display', () => {
        const found = xvfb.output.split('\n').find(l => /^\d+$/.test(l.trim()));
        return found ? found.trim() : null;
    });
    return `:${line}`;
}

// The display's root window as the user sees it, the pointer drawn in (x_cursor_probe), and
// the pointer it drew: { shot: { width, height, rgb }, pointer: { w, h, hotX, hotY, x, y } }.
async function rootWithPointer(probe, display, file) {
    const result = await run(probe, [file], { DISPLAY: display });
    const m = result.output.match(/^cursor (\d+) (\d+) (\d+) (\d+) AT (-?\d+) (-?\d+)/);
    if (result.code !== 0 || !m) {
        fail(`x_cursor_probe: ${result.output.trim()}`);
    }
    const data = fs.readFileSync(file);
    const head = data.toString('latin1', 0, 32).match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
    const [w, h, hotX, hotY, x, y] = m.slice(1).map(Number);
    return { shot: { width: Number(head[1]), height: Number(head[2]), rgb: data.subarray(head[0].length) },
             pointer: { w, h, hotX, hotY, x, y } };
}

// Where the screen's top left corner is on the root window: the offset at which every one of
// a grid of the screen's pixels matches (the pointer, wherever it is, covers few of them).
function findScreen(shot, xrgb) {
    const samples = [];
    for (let y = 4; y < Height; y += 37) {
        for (let x = 4; x < Width; x += 41) {
            samples.push([x, y]);
        }
    }
    for (let oy = 0; oy + Height <= shot.height; ++oy) {
        for (let ox = 0; ox + Width <= shot.width; ++ox) {
            let misses = 0;
            for (const [x, y] of samples) {
                const r = (((oy + y) * shot.width) + ox + x) * 3;
                const s = (y * Width + x) * 4;
                if (shot.rgb[r] !== xrgb[s + 2] || shot.rgb[r + 1] !== xrgb[s + 1] || shot.rgb[r + 2] !== xrgb[s]) {
                    if (++misses > 2) break;
                }
            }
            if (misses <= 2) {
                return { x: ox, y: oy };
            }
        }
    }
    return null;
}

// The server's default dot (-p=dot): '#' black, '.' white, ' ' clear; its hotspot 3 3.
const DotRows = ['  ###  ', ' #...# ', '#.....#', '#.....#', '#.....#', ' #...# ', '  ###  '];

// What the user sees: noVNC in a Chromium window on an X display of its own, the display's own
// pointer moved (XTest) to a known spot over the picture. The display's pointer must then be
// the server's dot, its hotspot at that spot, and the screenshot of the display with the
// pointer in it must show the dot there over the screen's picture, pixel for pixel.
async function screenPointerCase(options, work, browser, staticPort) {
    const screen = path.join(work, 'screen.xrgb');
    fs.copyFileSync(options.screen, screen);
    const xrgb = fs.readFileSync(screen);
    // A plain colour under the spot, neither the dot's black nor its white.
    const spot = { x: 400, y: 300 };
    paint(screen, xrgb, spot.x - 20, spot.y - 20, 40, [40, 150, 90]);
    const rfbPort = await freePort();
    const wsPort = await freePort();
    const env = { VTS_HOME: path.join(work, 'home'), VTS_PORT: String(rfbPort),
                  VTS_SCREEN: `file:${screen}:${Width}x${Height}x32`,
                  VTS_INPUT_LOG: path.join(work, 'input.log'),
                  VTS_LOG: path.join(work, 'vts.log'), VTS_LOG_LEVEL: '9' };
    fs.mkdirSync(env.VTS_HOME, { mode: 0o700 });
    start(options.vtswce, ['-v', `-w=${wsPort}`, `-p=${options.cursor || 'dot'}`], env);
    await waitFor('the WebSocket port', () => portAccepts(wsPort));

    const page = await openViewer(browser, staticPort);
    await connect(page, `ws://127.0.0.1:${wsPort}/`, '');
    const seen = await waitFor('the connection', async () => {
        const list = await events(page);
        return hasEvent(list, 'connect') || hasEvent(list, 'disconnect') ? list : null;
    });
    check(hasEvent(seen, 'connect'), `noVNC connects (${JSON.stringify(seen)})`);
    let wrong = -1;
    await waitFor('the whole screen on the canvas', async () => {
        const shot = await canvas(page);
        wrong = shot && shot.width === Width && shot.height === Height ? differences(shot, xrgb) : -1;
        return wrong === 0;
    }, 15000, 250).catch(error => fail(`${error.message}: ${wrong} pixels differ`));
    check(true, 'the canvas shows the screen exactly');

    // Where the picture is on the display, from the display itself.
    const shotFile = path.join(work, 'root.ppm');
    let origin = null;
    await waitFor('the picture on the display', async () => {
        origin = findScreen((await rootWithPointer(options.probe, options.display, shotFile)).shot, xrgb);
        return origin !== null;
    }, 15000, 250);
    check(true, `the picture is on the display at ${origin.x}, ${origin.y}`);

    const rootX = origin.x + spot.x;
    const rootY = origin.y + spot.y;
    const moved = await run('xdotool', ['mousemove', String(rootX), String(rootY)], { DISPLAY: options.display });
    check(moved.code === 0, `the display's pointer moved to ${rootX}, ${rootY} (${spot.x}, ${spot.y} of the screen)`);

    // The dot over the painted colour, and a ring of the picture around it.
    const expected = (dx, dy) => {
        const row = DotRows[dy + 3];
        const c = row && row[dx + 3];
        if (c === '#') return [0, 0, 0];
        if (c === '.') return [255, 255, 255];
        const s = ((spot.y + dy) * Width + spot.x + dx) * 4;
        return [xrgb[s + 2], xrgb[s + 1], xrgb[s]];
    };
    let last = null;
    let mismatches = [];
    const shown = await waitFor('the server\'s dot at the spot', async () => {
        last = await rootWithPointer(options.probe, options.display, shotFile);
        const p = last.pointer;
        mismatches = [];
        for (let dy = -5; dy <= 5; ++dy) {
            for (let dx = -5; dx <= 5; ++dx) {
                const r = ((rootY + dy) * last.shot.width + rootX + dx) * 3;
                const got = [last.shot.rgb[r], last.shot.rgb[r + 1], last.shot.rgb[r + 2]];
                if (got.join(',') !== expected(dx, dy).join(',')) {
                    mismatches.push(`${dx},${dy}: ${got.join(',')} for ${expected(dx, dy).join(',')}`);
                }
            }
        }
        return p.x === rootX && p.y === rootY && p.w === 7 && p.h === 7 && p.hotX === 3 && p.hotY === 3 &&
               mismatches.length === 0;
    }, 10000, 250).catch(error => fail(`${error.message}: the display's pointer is ${JSON.stringify(last && last.pointer)}, ` +
                                       `${mismatches.length} of the 11 x 11 pixels around the spot differ (${mismatches.slice(0, 6).join('; ')})`));
    check(shown, `the display's pointer is the server's 7 x 7 dot, hotspot 3 3, at ${rootX}, ${rootY}, and the ` +
                 'screenshot shows it there over the picture, every pixel of 11 x 11 around the spot');

    // The same shape noVNC was given.
    const { image } = await canvasCursor(page);
    const same = DotRows.every((row, y) => [...row].every((c, x) => {
        const i = (y * image.w + x) * 4;
        const rgba = image.rgba.slice(i, i + 4).join(',');
        return c === '#' ? rgba === '0,0,0,255' : c === '.' ? rgba === '255,255,255,255' : image.rgba[i + 3] === 0;
    }));
    check(image.w === 7 && image.h === 7 && same, 'and noVNC\'s cursor image is that dot');

    // The server was told where the mouse went.
    const moves = await waitFor('the move in the input log', () => {
        const list = inputLines(env.VTS_INPUT_LOG).map(l => l.match(/^mouse flags=\S+ x=(\d+) y=(\d+)$/)).filter(m => m)
            .map(m => [Math.floor(Number(m[1]) * Width / 65536), Math.floor(Number(m[2]) * Height / 65536)]);
        return list.some(([x, y]) => x === spot.x && y === spot.y) ? list : null;
    }).catch(error => fail(`${error.message}: ${inputLines(env.VTS_INPUT_LOG).slice(-3).join('; ')}`));
    check(true, `the device's input got the pointer at ${spot.x}, ${spot.y} (${moves.length} moves)`);
    check(!hasEvent(await events(page), 'disconnect'), 'still connected');
    await page.evaluate(() => window.viewer.disconnect());
    await page.close();
}

async function main() {
    const options = parseArgs();
    const cases = { websocket: webSocketCase, websockify: websockifyCase, web: webCase, wss: wssCase, pointer: pointerCase,
                    screenpointer: screenPointerCase };
    if (!cases[options.mode] || !options.vtswce || !options.screen) {
        fail('usage: novnc-test.mjs websocket|websockify|web|wss|pointer|screenpointer --vtswce PATH [--vtsctl PATH] [--probe PATH] --screen FILE');
    }
    for (const needed of [ChromiumPath, path.join(NoVncRoot, 'core/rfb.js')]) {
        if (!fs.existsSync(needed)) {
            fail(`${needed} is missing (Debian packages chromium and novnc)`);
        }
    }
    if (options.mode === 'screenpointer') {
        for (const needed of ['/usr/bin/Xvfb', '/usr/bin/xdotool', options.probe || 'x_cursor_probe']) {
            if (!fs.existsSync(needed)) {
                fail(`${needed} is missing (Debian packages xvfb and xdotool, the x_cursor_probe of the build)`);
            }
        }
    }
    const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vts-browser-'));
    const staticSite = await staticServer();
    let browser = null;
    try {
        // The screenpointer case shows a real window, on an X display of its own.
        if (options.mode === 'screenpointer') {
            options.display = await virtualDisplay();
        }
        browser = await launchBrowser([], options.display);
        await cases[options.mode](options, work, browser, staticSite.address().port);
        console.log('all checks passed');
    } finally {
        if (browser) {
            await browser.close();
        }
        staticSite.close();
        for (const child of children) {
            child.kill('SIGTERM');
        }
        const log = path.join(work, 'vts.log');
        if (process.exitCode && fs.existsSync(log)) {
            console.log(`--- server log\n${fs.readFileSync(log, 'utf8')}`);
        }
        fs.rmSync(work, { recursive: true, force: true });
    }
}

main().catch(error => {
    console.error(`FAILED: ${error.message}`);
    for (const child of children) {
        if (child.output) {
            console.error(`--- output of ${child.spawnargs.join(' ')}\n${child.output}`);
        }
    }
    process.exitCode = 1;
});
