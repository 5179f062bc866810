export const valor = "módulo";
