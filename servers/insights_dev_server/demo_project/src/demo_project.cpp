/*
 * Writes a small Dart server project to disk from text templates held in this source.
 * createDemoProject first claims a new directory, then picks two ports, fills the configuration
 * templates and writes each file through writeFile. The helpers below it turn kernel random bytes
 * into secret text and ask the kernel for unused ports. Failures are thrown as DemoProjectError,
 * and files written up to that point stay on disk, so a second call with the same parent is
 * refused until the directory is removed.
 */
#include "insights_dev_server/demo_project.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string_view>
#include <sys/random.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorvane::dev_server {

namespace fs = std::filesystem;

namespace {

// The templates are raw strings: quotes, backslashes and Dart's $name reach the file unchanged,
// but the characters )" inside the text would end the literal. The text starts directly after the
// opening parenthesis so that the file has no blank first line.
constexpr std::string_view kPubspec = R"(name: demo_server
description: A small shop server used to demonstrate the insights application.
version: 1.0.0
publish_to: none

environment:
  sdk: '>=3.2.0 <4.0.0'

dependencies:
  quorvane: 2.1.0
  quorvane_auth_server: 2.1.0

dev_dependencies:
  lints: '>=3.0.0 <4.0.0'
  test: ^1.24.2
)";

constexpr std::string_view kGenerator = R"(type: server

client_package_path: ../demo_client
)";

// Shared by both run modes. Names between @ signs are placeholders for fill(), and a placeholder
// without a value stays in the output, so a new one needs an entry in both calls in
// createDemoProject. MODE also forms the database name: "staging" gives demo_staging. The database
// and redis ports are fixed text and therefore equal in both modes.
constexpr std::string_view kRunModeTemplate = R"(# Configuration of the demo server in the @MODE@ run mode.

apiServer:
  port: @API_PORT@
  publicHost: localhost
  publicPort: @API_PORT@
  publicScheme: http

insightsServer:
  port: @INSIGHTS_PORT@
  publicHost: localhost
  publicPort: @INSIGHTS_PORT@
  publicScheme: http

webServer:
  port: @WEB_PORT@
  publicHost: localhost
  publicPort: @WEB_PORT@
  publicScheme: http

database:
  host: localhost
  port: 8090
  name: demo_@MODE@
  user: postgres

redis:
  enabled: false
  host: localhost
  port: 8091

sessionLogs:
  persistentEnabled: true
  consoleEnabled: @CONSOLE@

maxRequestSize: 524288
)";

// The single quotes around the placeholders keep each value a YAML string, even one made of digits
// only. They rely on the inserted values having no single quote, which holds for the alphabet used
// by urlSafeBase64.
constexpr std::string_view kPasswordsTemplate =
    R"(# Passwords of the demo server. Keep this file out of version control.

shared:
  mySharedPassword: '@SHARED@'

development:
  database: '@DEV_DATABASE@'
  serviceSecret: '@DEV_SECRET@'

staging:
  database: '@STAGING_DATABASE@'
  serviceSecret: '@STAGING_SECRET@'
)";

// Endpoint and method names repeat those in the Dart endpoint classes and the endpoint names in
// kEndpoints, so a rename has to be made in all of them.
constexpr std::string_view kProtocol = R"(greeting:
  - hello:
  - goodbye:
inventory:
  - listItems:
  - getItem:
  - addItem:
  - reserveItem:
orders:
  - placeOrder:
  - getOrder:
  - listOrders:
  - cancelOrder:
chat:
  - chatStream:
  - postMessage:
)";

// The imports of the cart cleanup call and of the endpoints are relative to lib/, where this text
// is saved as server.dart, and have to match the paths used in createDemoProject.
constexpr std::string_view kServer = R"(import 'package:quorvane/quorvane.dart';

import 'src/future_calls/cart_cleanup_future_call.dart';
import 'src/generated/endpoints.dart';
import 'src/generated/protocol.dart';

// The starting point of the demo server.
void run(List<String> args) async {
  final pod = Quorvane(
    args,
    Protocol(),
    Endpoints(),
  );

  pod.registerFutureCall(CartCleanupFutureCall(), 'cartCleanup');

  await pod.start();
}
)";

// hello() trims the name only for the check: a name of blanks is refused, while an accepted name
// is returned with its blanks intact. This and the following Dart texts are what simulated stack
// traces are meant to point into, so check those traces when moving or renaming code here.
constexpr std::string_view kGreetingEndpoint = R"(import 'package:quorvane/quorvane.dart';

// Says hello and goodbye; the simplest endpoint of the demo.
class GreetingEndpoint extends Endpoint {
  Future<String> hello(Session session, String name) async {
    if (name.trim().isEmpty) {
      throw ArgumentError.value(name, 'name', 'must not be empty');
    }
    session.log('Greeting $name');
    return 'Hello $name';
  }

  Future<String> goodbye(Session session, String name) async {
    session.log('Saying goodbye to $name', level: LogLevel.debug);
    return 'Goodbye $name';
  }
}
)";

// addItem refuses a negative price before anything is inserted, while a price of 0 is accepted.
// reserveItem leaves its checks to InventoryService, the class that placeOrder uses too, so both
// report the same errors.
constexpr std::string_view kInventoryEndpoint = R"(import 'package:quorvane/quorvane.dart';

import '../generated/protocol.dart';
import '../services/inventory_service.dart';

// Lists, adds and reserves the items of the shop.
class InventoryEndpoint extends Endpoint {
  final _service = InventoryService();

  Future<List<Item>> listItems(Session session, {int limit = 50}) async {
    final items = await Item.db.find(
      session,
      orderBy: (t) => t.name,
      limit: limit,
    );
    session.log('Listed ${items.length} items');
    return items;
  }

  Future<Item?> getItem(Session session, int id) async {
    return await Item.db.findById(session, id);
  }

  Future<Item> addItem(Session session, Item item) async {
    if (item.price < 0) {
      throw FormatException('Invalid price: ${item.price}');
    }
    return await Item.db.insertRow(session, item);
  }

  Future<void> reserveItem(Session session, int id, int quantity) async {
    await _service.reserve(session, id, quantity);
  }
}
)";

// placeOrder reserves the order lines one after another, then charges, then inserts the order, so
// an exception from a reservation or from the charge means that the insert is not reached.
// cancelOrder checks for a missing or shipped order before it refunds, and deletes the row only
// after the refund call has returned.
constexpr std::string_view kOrdersEndpoint = R"(import 'package:quorvane/quorvane.dart';

import '../generated/protocol.dart';
import '../services/inventory_service.dart';
import '../services/payment_service.dart';

// Places, reads and cancels orders.
class OrdersEndpoint extends Endpoint {
  final _inventory = InventoryService();
  final _payments = PaymentService();

  Future<Order> placeOrder(Session session, Order order) async {
    return await session.db.transaction((transaction) async {
      for (final line in order.lines) {
        await _inventory.reserve(session, line.itemId, line.quantity);
      }
      await _payments.charge(session, order);
      return await Order.db.insertRow(session, order, transaction: transaction);
    });
  }

  Future<Order?> getOrder(Session session, int id) async {
    return await Order.db.findById(session, id, include: Order.include(lines: OrderLine.includeList()));
  }

  Future<List<Order>> listOrders(Session session, int customerId) async {
    return await Order.db.find(
      session,
      where: (t) => t.customerId.equals(customerId),
      orderBy: (t) => t.placedAt,
      orderDescending: true,
    );
  }

  Future<void> cancelOrder(Session session, int id) async {
    final order = await Order.db.findById(session, id);
    if (order == null) {
      throw StateError('Order $id does not exist');
    }
    if (order.shipped) {
      throw StateError('Order $id has already shipped');
    }
    await _payments.refund(session, order);
    await Order.db.deleteRow(session, order);
  }
}
)";

// chatStream and postMessage both go through handleMessage, so the length limit and the storing
// apply to either route. A text of 2000 characters passes and one of 2001 throws before the
// insert. In the stream, a message is yielded back only after it has been stored.
constexpr std::string_view kChatEndpoint = R"(import 'package:quorvane/quorvane.dart';

import '../generated/protocol.dart';

// A support chat: clients keep a stream open and post messages to the channel.
class ChatEndpoint extends Endpoint {
  Stream<ChatMessage> chatStream(Session session, Stream<ChatMessage> incoming) async* {
    await for (final message in incoming) {
      await handleMessage(session, message);
      yield message;
    }
  }

  Future<void> handleMessage(Session session, ChatMessage message) async {
    if (message.text.length > 2000) {
      throw FormatException('Message too long: ${message.text.length} characters');
    }
    await ChatMessage.db.insertRow(session, message);
    session.log('Message from ${message.sender} on ${message.channel}');
  }

  Future<void> postMessage(Session session, ChatMessage message) async {
    await handleMessage(session, message);
  }
}
)";

// The quantity check has to come first: with a stock of 5, a quantity of -2 would pass the stock
// comparison and raise the stock to 7. Reserving all 5 is allowed and leaves 0, while asking for 6
// throws an OutOfStockException that carries both numbers.
constexpr std::string_view kInventoryService = R"(import 'package:quorvane/quorvane.dart';

import '../generated/protocol.dart';

// Stock keeping shared by the inventory and orders endpoints.
class InventoryService {
  Future<void> reserve(Session session, int itemId, int quantity) async {
    if (quantity <= 0) {
      throw FormatException('Invalid quantity: $quantity');
    }
    final item = await Item.db.findById(session, itemId);
    if (item == null) {
      throw StateError('Item $itemId does not exist');
    }
    if (item.stock < quantity) {
      throw OutOfStockException(itemId, item.stock, quantity);
    }
    await Item.db.updateRow(session, item.copyWith(stock: item.stock - quantity));
  }
}

class OutOfStockException implements Exception {
  OutOfStockException(this.itemId, this.available, this.requested);

  final int itemId;
  final int available;
  final int requested;

  @override
  String toString() => 'OutOfStockException: item $itemId has $available, $requested requested';
}
)";

// _post makes no network call and answers with status 200, so the demo project needs no payment
// provider. charge() turns any other status into a PaymentException that names the order.
constexpr std::string_view kPaymentService = R"(import 'package:quorvane/quorvane.dart';

import '../generated/protocol.dart';

// Talks to the payment provider.
class PaymentService {
  Future<void> charge(Session session, Order order) async {
    final response = await _post('/charges', {'order': order.id, 'amount': order.total});
    if (response.statusCode != 200) {
      throw PaymentException('Payment declined for order ${order.id}');
    }
  }

  Future<void> refund(Session session, Order order) async {
    await _post('/refunds', {'order': order.id});
  }

  Future<_Response> _post(String path, Map<String, Object?> body) async {
    return _Response(200);
  }
}

class _Response {
  _Response(this.statusCode);
  final int statusCode;
}

class PaymentException implements Exception {
  PaymentException(this.message);
  final String message;

  @override
  String toString() => 'PaymentException: $message';
}
)";

// The cutoff is computed in UTC once per run, and the comparison is strict: a cart last updated
// exactly one day before the run is kept, an older one is deleted. kServer registers this class
// under the name cartCleanup.
constexpr std::string_view kCartCleanup = R"(import 'package:quorvane/quorvane.dart';

import '../generated/protocol.dart';

// Removes shopping carts that were abandoned more than a day ago.
class CartCleanupFutureCall extends FutureCall<Cart> {
  @override
  Future<void> invoke(Session session, Cart? object) async {
    final cutoff = DateTime.now().toUtc().subtract(const Duration(days: 1));
    final removed = await Cart.db.deleteWhere(
      session,
      where: (t) => t.updatedAt < cutoff,
    );
    session.log('Removed ${removed.length} abandoned carts');
  }
}
)";

// The imports climb from lib/src/generated to lib/src/endpoints, so they depend on the paths that
// createDemoProject gives to this text and to the endpoint classes. The map keys are the endpoint
// names that kProtocol lists.
constexpr std::string_view kEndpoints = R"(/* AUTOMATICALLY GENERATED CODE DO NOT MODIFY */

import 'package:quorvane/quorvane.dart' as _i1;

import '../endpoints/chat_endpoint.dart' as _i5;
import '../endpoints/greeting_endpoint.dart' as _i2;
import '../endpoints/inventory_endpoint.dart' as _i3;
import '../endpoints/orders_endpoint.dart' as _i4;

class Endpoints extends _i1.EndpointDispatch {
  @override
  void initializeEndpoints(_i1.Server server) {
    var endpoints = <String, _i1.Endpoint>{
      'greeting': _i2.GreetingEndpoint()..initialize(server, 'greeting', null),
      'inventory': _i3.InventoryEndpoint()..initialize(server, 'inventory', null),
      'orders': _i4.OrdersEndpoint()..initialize(server, 'orders', null),
      'chat': _i5.ChatEndpoint()..initialize(server, 'chat', null),
    };
    connectors['greeting'] = _i1.EndpointConnector(
      name: 'greeting',
      endpoint: endpoints['greeting']!,
      methodConnectors: {},
    );
    connectors['inventory'] = _i1.EndpointConnector(
      name: 'inventory',
      endpoint: endpoints['inventory']!,
      methodConnectors: {},
    );
    connectors['orders'] = _i1.EndpointConnector(
      name: 'orders',
      endpoint: endpoints['orders']!,
      methodConnectors: {},
    );
    connectors['chat'] = _i1.EndpointConnector(
      name: 'chat',
      endpoint: endpoints['chat']!,
      methodConnectors: {},
    );
  }
}
)";

constexpr std::string_view kReadme = R"(# demo_server

A demo project for the insights application. Start its development insights service with
simulated traffic:

    quorvane-insights-dev-server --project . --simulate
)";

// Works on a copy and applies the pairs in the order given. A value containing the token of a
// later pair would itself be replaced, which cannot happen with the values passed here because
// none contains an @ sign.
std::string fill(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out(text);
    for (const auto& [key, value] : values) {
        const std::string token = "@" + key + "@";
        // The search resumes behind the inserted value, so a value containing its own token cannot
        // cause an endless loop. In "demo_@MODE@" the token is found at 5, "staging" takes its
        // place, and the search goes on from 5 + 7 = 12.
        for (size_t at = out.find(token); at != std::string::npos; at = out.find(token, at + value.size()))
            out.replace(at, token.size(), value);
    }
    return out;
}

void writeFile(const fs::path& path, std::string_view content) {
    std::error_code ec;
    // Directories that already exist are not an error, so files sharing a folder can be written in
    // any order.
    fs::create_directories(path.parent_path(), ec);
    if (ec)
        throw DemoProjectError("Cannot create the directory " + path.parent_path().string() + ": " +
                               ec.message());
    // Truncating an existing file keeps its permissions, which the two-step writing of the
    // passwords file depends on. Binary mode writes the bytes without newline translation.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a full disk may show up only now. The stream keeps its error
    // state, which lets the single check below cover opening, writing and closing.
    out.close();
    if (!out)
        throw DemoProjectError("Cannot write " + path.string());
}

// Bytes from the kernel's cryptographically secure generator (getrandom blocks only until it has
// been seeded at boot).
void fillWithRandomBytes(unsigned char* out, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        // The call may deliver fewer bytes than requested, so each round asks for the rest: if 20
        // of 32 arrive, the next round requests 12 at offset 20.
        const ssize_t n = ::getrandom(out + filled, size - filled, 0);
        if (n < 0) {
            // A signal interrupted the call before any bytes were delivered; the same request is
            // simply repeated.
            if (errno == EINTR)
                continue;
            throw DemoProjectError(std::string("The secure random generator failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
}

// URL-safe Base64 without padding (RFC 4648 section 5): the secret can stand in YAML unquoted.
std::string urlSafeBase64(const unsigned char* bytes, std::size_t size) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // This is size * 4 / 3 rounded up, the exact length without padding: 32 bytes give 130 / 3 =
    // 43 characters, 40 from ten full groups and 3 from the last two bytes.
    out.reserve((size * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // Three bytes form one 24-bit number, which is cut into four 6-bit indexes from the top
        // down.
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0})
            out.push_back(alphabet[(v >> shift) & 63]);
    }
    // One remaining byte gives two characters and two give three, with the unused low bits zero.
    // The bytes FB FF make v = FBFF00, whose indexes 62, 63 and 60 give "-_8".
    if (const std::size_t left = size - i; left > 0) {
        const std::uint32_t v = (bytes[i] << 16) | (left == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (left == 2)
            out.push_back(alphabet[(v >> 6) & 63]);
    }
    return out;
}

} // namespace

std::string generateSecret() {
    unsigned char bytes[32];
    fillWithRandomBytes(bytes, sizeof bytes);
    std::string text = urlSafeBase64(bytes, sizeof bytes);
    // explicit_bzero is used because the compiler may drop a plain memset on a buffer that is not
    // read again. The returned text still holds the secret, and the caller has to deal with it.
    explicit_bzero(bytes, sizeof bytes);
    return text;
}

// Binds a temporary socket to port 0, which makes the kernel choose an unused port, and reads the
// choice back. The socket is closed before returning, so the port is not reserved and another
// process can take it before the caller's server starts. The default avoid of 0 excludes nothing,
// as the kernel does not assign port 0.
int findFreeLoopbackPort(int avoid) {
    // The kernel may offer the avoided port again after it was closed, so the number of tries is
    // limited and running out of them throws.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            throw DemoProjectError(std::string("Cannot open a socket: ") + std::strerror(errno));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        // getsockname runs only after a successful bind and overwrites the requested port 0 with
        // the assigned one, in network byte order.
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        ::close(fd);
        if (!ok)
            throw DemoProjectError(std::string("Cannot find a free port: ") + std::strerror(errno));
        const int port = ntohs(address.sin_port);
        if (port != avoid)
            return port;
    }
    throw DemoProjectError("Cannot find a free port.");
}

DemoProject createDemoProject(const fs::path& parent) {
    DemoProject project;
    project.directory = parent / kDemoProjectName;
    std::error_code ec;
    // symlink_status does not follow links, so even a link with a missing target counts as
    // existing and is refused.
    if (fs::exists(fs::symlink_status(project.directory, ec)))
        throw DemoProjectError(project.directory.string() + " already exists; choose another directory.");
    fs::create_directories(parent, ec);
    if (ec)
        throw DemoProjectError("Cannot create the directory " + parent.string() + ": " + ec.message());
    // create_directory returns false without an error when the directory already exists. This
    // catches one that appeared after the check above, and the message then has no system reason
    // to append.
    if (!fs::create_directory(project.directory, ec) || ec)
        throw DemoProjectError("Cannot create the directory " + project.directory.string() +
                               (ec ? ": " + ec.message() : std::string()));

    project.developmentInsightsPort = findFreeLoopbackPort();
    // The first port has been released by now and could be handed out again, so it is passed as
    // the one to avoid.
    project.stagingInsightsPort = findFreeLoopbackPort(project.developmentInsightsPort);

    const fs::path& dir = project.directory;
    writeFile(dir / "pubspec.yaml", kPubspec);
    writeFile(dir / "README.md", kReadme);
    writeFile(dir / "config/generator.yaml", kGenerator);
    // The API and web ports are fixed per mode and differ between the two, whereas the insights
    // ports are the ones just chosen and also returned to the caller.
    writeFile(dir / "config/development.yaml",
              fill(kRunModeTemplate, {{"MODE", "development"},
                                      {"API_PORT", "8080"},
                                      {"INSIGHTS_PORT", std::to_string(project.developmentInsightsPort)},
                                      {"WEB_PORT", "8082"},
                                      {"CONSOLE", "true"}}));
    writeFile(dir / "config/staging.yaml",
              fill(kRunModeTemplate, {{"MODE", "staging"},
                                      {"API_PORT", "8180"},
                                      {"INSIGHTS_PORT", std::to_string(project.stagingInsightsPort)},
                                      {"WEB_PORT", "8182"},
                                      {"CONSOLE", "false"}}));

    // Create the passwords file empty and private first, then write the secrets into it.
    const fs::path passwords = dir / "config/passwords.yaml";
    writeFile(passwords, "");
    // Replacing the permissions gives the owner read and write and removes the rest, whatever the
    // umask allowed at creation. It has to happen before the secrets are written.
    fs::permissions(passwords, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec)
        throw DemoProjectError("Cannot restrict the permissions of " + passwords.string() + ": " +
                               ec.message());
    // Every entry calls generateSecret() separately, so the run modes share no database password
    // or service secret. The string is not const because it is overwritten below.
    std::string secrets = fill(kPasswordsTemplate, {{"SHARED", generateSecret()},
                                                    {"DEV_DATABASE", generateSecret()},
                                                    {"DEV_SECRET", generateSecret()},
                                                    {"STAGING_DATABASE", generateSecret()},
                                                    {"STAGING_SECRET", generateSecret()}});
    // Reopens the restricted file and truncates it; the permissions set above stay in force.
    writeFile(passwords, secrets);
    // Has to follow the write, which still reads this buffer.
    explicit_bzero(secrets.data(), secrets.size());

    // These paths are part of the Dart code: relative imports such as
    // ../services/inventory_service.dart resolve only if the folders keep this layout.
    writeFile(dir / "lib/server.dart", kServer);
    writeFile(dir / "lib/src/generated/protocol.yaml", kProtocol);
    writeFile(dir / "lib/src/generated/endpoints.dart", kEndpoints);
    writeFile(dir / "lib/src/endpoints/greeting_endpoint.dart", kGreetingEndpoint);
    writeFile(dir / "lib/src/endpoints/inventory_endpoint.dart", kInventoryEndpoint);
    writeFile(dir / "lib/src/endpoints/orders_endpoint.dart", kOrdersEndpoint);
    writeFile(dir / "lib/src/endpoints/chat_endpoint.dart", kChatEndpoint);
    writeFile(dir / "lib/src/services/inventory_service.dart", kInventoryService);
    writeFile(dir / "lib/src/services/payment_service.dart", kPaymentService);
    writeFile(dir / "lib/src/future_calls/cart_cleanup_future_call.dart", kCartCleanup);
    return project;
}

} // namespace quorvane::dev_server
