/* Modbus slave on libmodbus for the tests and the benchmark.
 *   modbus_slave tcp [port] [moving] 127.0.0.1, any number of connections
 *   modbus_slave rtu DEVICE [unit]   38400 baud, no parity, 8 data, 1 stop
 * Prints "READY <port>" once it serves. Values as in pymodbus_peer.py for
 * unit 1: holding register i = 1000 + i, input register i = 1500 + i, coil i
 * = (i % 3 == 0), discrete input i = (i % 2 == 1); 300 of each.
 * moving: the input registers change every second instead, input register i
 * = 500 + 500 sin(2 pi (t / 20 + i / 10)) for the second t since start plus
 * the port number (slaves started together show different values), the span
 * of a live plant's instruments; SIGUSR1 holds them where they are. */
#include <arpa/inet.h>
#include <errno.h>
#include <math.h>
#include <modbus.h>
#include <signal.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define SIZE 300

static modbus_mapping_t* make_mapping(int unit) {
  modbus_mapping_t* m = modbus_mapping_new(SIZE, SIZE, SIZE, SIZE);
  if (!m) return NULL;
  for (int i = 0; i < SIZE; ++i) {
    m->tab_bits[i] = (i % 3 == 0);
    m->tab_input_bits[i] = (i % 2 == 1);
    m->tab_registers[i] = (uint16_t)(unit * 1000 + i);
    m->tab_input_registers[i] = (uint16_t)(unit * 1000 + 500 + i);
  }
  return m;
}

static volatile sig_atomic_t held = 0;

static void hold(int sig) {
  (void)sig;
  held = 1;
}

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void move_registers(modbus_mapping_t* m, long second) {
  for (int i = 0; i < SIZE; ++i)
    m->tab_input_registers[i] = (uint16_t)(500.0 + 500.0 * sin(2.0 * M_PI * ((double)second / 20.0 + i / 10.0)));
}

static int serve_tcp(int port, int moving) {
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_mapping_t* map = make_mapping(1);
  if (!ctx || !map) return 1;
  int server = modbus_tcp_listen(ctx, 128);
  if (server < 0) return 1;
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(server, (struct sockaddr*)&a, &len);
  printf("READY %d\n", ntohs(a.sin_port));
  fflush(stdout);
  const double start = now_seconds();
  long second = 0;
  const long phase = ntohs(a.sin_port);
  if (moving) {
    signal(SIGUSR1, hold);
    move_registers(map, phase);
  }
  fd_set all;
  FD_ZERO(&all);
  FD_SET(server, &all);
  int top = server;
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  for (;;) {
    fd_set ready = all;
    struct timeval wait = {0, 0};
    if (moving) {
      const double next = start + (double)(second + 1) - now_seconds();
      if (next > 0) {
        wait.tv_sec = (long)next;
        wait.tv_usec = (long)((next - (double)wait.tv_sec) * 1e6);
      }
    }
    const int n = select(top + 1, &ready, NULL, NULL, moving ? &wait : NULL);
    if (moving && now_seconds() - start >= (double)(second + 1)) {
      second = (long)(now_seconds() - start);
      if (!held) move_registers(map, phase + second);
    }
    if (n < 0) {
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

static int serve_rtu(const char* device, int unit) {
  modbus_t* ctx = modbus_new_rtu(device, 38400, 'N', 8, 1);
  modbus_mapping_t* map = make_mapping(unit);
  if (!ctx || !map) return 1;
  modbus_set_slave(ctx, unit);
  if (modbus_connect(ctx) != 0) return 1;
  printf("READY 0\n");
  fflush(stdout);
  uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  for (;;) {
    int rc = modbus_receive(ctx, query);
    if (rc > 0) modbus_reply(ctx, query, rc, map);
    else if (rc == -1 && errno != EMBBADCRC && errno != ETIMEDOUT && errno != EMBBADDATA) usleep(1000);
  }
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "tcp") == 0)
    return serve_tcp(argc >= 3 ? atoi(argv[2]) : 0, argc >= 4 && strcmp(argv[3], "moving") == 0);
  if (argc >= 3 && strcmp(argv[1], "rtu") == 0) return serve_rtu(argv[2], argc >= 4 ? atoi(argv[3]) : 1);
  fprintf(stderr, "usage: modbus_slave tcp [port] [moving] | rtu DEVICE [unit]\n");
  return 2;
}
