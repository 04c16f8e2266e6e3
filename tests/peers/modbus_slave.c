/* Modbus slave on libmodbus for the tests and the benchmark.
 *   modbus_slave tcp [port]          127.0.0.1, any number of connections
 *   modbus_slave rtu DEVICE [unit]   38400 baud, no parity, 8 data, 1 stop
 * Prints "READY <port>" once it serves. Values as in pymodbus_peer.py for
 * unit 1: holding register i = 1000 + i, input register i = 1500 + i, coil i
 * = (i % 3 == 0), discrete input i = (i % 2 == 1); 300 of each. */
#include <arpa/inet.h>
#include <errno.h>
#include <modbus.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#define SIZE 300

static modbus_mapping_t *make_mapping(int unit) {
  modbus_mapping_t *m = modbus_mapping_new(SIZE, SIZE, SIZE, SIZE);
  if (!m) return NULL;
  for (int i = 0; i < SIZE; ++i) {
    m->tab_bits[i] = (i % 3 == 0);
    m->tab_input_bits[i] = (i % 2 == 1);
    m->tab_registers[i] = (uint16_t)(unit * 1000 + i);
    m->tab_input_registers[i] = (uint16_t)(unit * 1000 + 500 + i);
  }
  return m;
}

static int serve_tcp(int port) {
  modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_mapping_t *map = make_mapping(1);
  if (!ctx || !map) return 1;
  int server = modbus_tcp_listen(ctx, 128);
  if (server < 0) return 1;
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(server, (struct sockaddr *)&a, &len);
  printf("READY %d\n", ntohs(a.sin_port));
  fflush(stdout);
  fd_set all;
  FD_ZERO(&all);
  FD_SET(server, &all);
  int top = server;
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    fd_set ready = all;
    if (select(top + 1, &ready, NULL, NULL, NULL) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    for (int fd = 0; fd <= top; ++fd) {
      if (!FD_ISSET(fd, &ready)) continue;
      if (fd == server) {
        int c = accept(server, NULL, NULL);
        if (c >= 0 && c < FD_SETSIZE) {
          FD_SET(c, &all);
          if (c > top) top = c;
        } else if (c >= 0) {
          close(c);
        }
        continue;
      }
      modbus_set_socket(ctx, fd);
      int rc = modbus_receive(ctx, query);
      if (rc > 0) {
        modbus_reply(ctx, query, rc, map);
      } else if (rc == -1) {
        close(fd);
        FD_CLR(fd, &all);
      }
    }
  }
}

static int serve_rtu(const char *device, int unit) {
  modbus_t *ctx = modbus_new_rtu(device, 38400, 'N', 8, 1);
  modbus_mapping_t *map = make_mapping(unit);
  if (!ctx || !map) return 1;
  modbus_set_slave(ctx, unit);
  if (modbus_connect(ctx) != 0) return 1;
  printf("READY 0\n");
  fflush(stdout);
  uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  for (;;) {
    int rc = modbus_receive(ctx, query);
    if (rc > 0) modbus_reply(ctx, query, rc, map);
    else if (rc == -1 && errno != EMBBADCRC && errno != ETIMEDOUT && errno != EMBBADDATA)
      usleep(1000);
  }
}

int main(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "tcp") == 0) return serve_tcp(argc >= 3 ? atoi(argv[2]) : 0);
  if (argc >= 3 && strcmp(argv[1], "rtu") == 0) return serve_rtu(argv[2], argc >= 4 ? atoi(argv[3]) : 1);
  fprintf(stderr, "usage: modbus_slave tcp [port] | rtu DEVICE [unit]\n");
  return 2;
}
