"""Processes as Linux's /proc lists them: who started whom. Used by the journeys (to find the
program the driver started) and by the start-up benchmark (to sum a process tree's memory)."""
import os


def hijos_por_padre():
    """The pids of every process's children, by the parent's pid."""
    hijos = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                campos = f.read().rsplit(")", 1)[1].split()
            hijos.setdefault(int(campos[1]), []).append(int(d))
        except (OSError, IndexError, ValueError):
            pass
    return hijos


def arbol(pid):
    """The process and all its descendants."""
    hijos = hijos_por_padre()
    todos, pendientes = [], [pid]
    while pendientes:
        p = pendientes.pop()
        todos.append(p)
        pendientes.extend(hijos.get(p, []))
    return todos


def memoria(pids):
    """(RSS, PSS) in MiB summed over the processes."""
    rss = pss = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for linea in f:
                    if linea.startswith("Rss:"):
                        rss += int(linea.split()[1])
                    elif linea.startswith("Pss:"):
                        pss += int(linea.split()[1])
        except OSError:
            pass
    return rss / 1024, pss / 1024
